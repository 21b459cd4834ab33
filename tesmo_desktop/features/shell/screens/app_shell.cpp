#include "tesmo_desktop/features/shell/screens/app_shell.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tesmo {

AppShell::AppShell(const AppServices& services, QWidget* parent) : QWidget(parent), services_(services) {
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("Signed in"), this);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
}

}  // namespace tesmo
