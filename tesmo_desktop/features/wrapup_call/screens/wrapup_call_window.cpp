#include "tesmo_desktop/features/wrapup_call/screens/wrapup_call_window.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/method_channel.h"

namespace tesmo {

QString wrapupCallWindowTitle(const WrapupCallWindowArguments& args) {
  return args.showWrapUp ? QStringLiteral("Wrap-up call") : QStringLiteral("Contact");
}

QWidget* runWrapupCallWindow(const WrapupCallWindowArguments& args, platform::Engine* engine) {
  auto* window = new QWidget(nullptr, Qt::Window);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setObjectName(QStringLiteral("wrapupCallWindow"));
  const QString title = wrapupCallWindowTitle(args);
  window->setWindowTitle(title);
  window->setMinimumSize(720, 560);
  window->resize(900, 720);
  if (engine) engine->setParent(window);

  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(24, 24, 24, 24);

  // Header: the title small, the caller's number large, the queue as a pill.
  auto* header = new QHBoxLayout;
  auto* texts = new QVBoxLayout;
  auto* small = new QLabel(title, window);
  small->setTextFormat(Qt::PlainText);
  small->setStyleSheet(QStringLiteral("color: palette(mid);"));
  auto* number = new QLabel(args.phoneNumber, window);
  number->setObjectName(QStringLiteral("phoneNumber"));
  number->setTextFormat(Qt::PlainText);
  number->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont big = number->font();
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  number->setFont(big);
  texts->addWidget(small);
  texts->addWidget(number);
  header->addLayout(texts, 1);
  if (!args.queueExtension.isEmpty()) {
    auto* queue = new QLabel(QStringLiteral("Queue ") + args.queueExtension, window);
    queue->setObjectName(QStringLiteral("queuePill"));
    queue->setTextFormat(Qt::PlainText);
    queue->setStyleSheet(QStringLiteral("border: 1px solid #359DD9; border-radius: 10px; padding: 2px 10px; color: #359DD9;"));
    header->addWidget(queue, 0, Qt::AlignTop);
  }
  layout->addLayout(header);
  layout->addStretch(1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* close = new QPushButton(QStringLiteral("Close"), window);
  QObject::connect(close, &QPushButton::clicked, window, &QWidget::close);
  buttons->addWidget(close);
  layout->addLayout(buttons);

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(), window->size());
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
  }
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}

QWidget* startWrapupCallEngine(platform::Engine* engine) {
  if (!engine) return nullptr;
  const auto args = WrapupCallWindowArguments::tryParse(engine->arguments().value(0));
  if (!args) return nullptr;
  return runWrapupCallWindow(*args, engine);
}

}  // namespace tesmo
