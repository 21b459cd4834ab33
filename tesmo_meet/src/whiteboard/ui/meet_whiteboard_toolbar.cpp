/*
 * Builds the whiteboard's tool bar from one inputs value and reports what the user does through
 * signals. setInputs() stores the value, then rebuild() discards the old items, makes new ones for
 * the rail, the compact bar or the view-only form, and has place() lay them out. A click emits a
 * new tool state or a request and leaves inputs_ alone; the highlight moves once the owner passes
 * the new state back through setInputs(). setScale() changes the zoom label without a rebuild.
 * railWidthFor() measures the current items, so inputs must be set before the rail is sized.
 */
#include "tesmo_meet/src/whiteboard/ui/meet_whiteboard_toolbar.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QWidgetAction>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QToolButton>
#include <cmath>

#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_icons.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/whiteboard/ui/meet_board_pickers.h"

namespace tesmo::meet {
namespace {

// Side of a square button; the dense bar keeps this height and narrows the width to 36.
constexpr int kButton = 40;
constexpr int kBarHeight = 56;

// The text a button carries under its icon. It shows when meetIcon() returns a null icon, because
// meetBoardSetButtonIcon() then leaves the button's style alone.
QString toolGlyph(MeetBoardTool tool) {
  switch (tool) {
    case MeetBoardTool::select: return QStringLiteral("\u2196");
    case MeetBoardTool::pen: return QStringLiteral("\u270E");
    case MeetBoardTool::highlighter: return QStringLiteral("\u2590");
    case MeetBoardTool::eraser: return QStringLiteral("\u232B");
    case MeetBoardTool::text: return QStringLiteral("T");
    case MeetBoardTool::line: return QStringLiteral("\u2571");
    case MeetBoardTool::arrow: return QStringLiteral("\u2197");
    case MeetBoardTool::rectangle: return QStringLiteral("\u25AD");
    case MeetBoardTool::ellipse: return QStringLiteral("\u25EF");
    case MeetBoardTool::pan: return QStringLiteral("\u261D");
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can point
  // out an enumerator that was added without a glyph.
  return {};
}


// The tool's English name: the more menu's entries carry it, whatever the language.
const char* toolName(MeetBoardTool tool) {
  switch (tool) {
    case MeetBoardTool::select: return "Select";
    case MeetBoardTool::pen: return "Pen";
    case MeetBoardTool::highlighter: return "Highlighter";
    case MeetBoardTool::eraser: return "Eraser";
    case MeetBoardTool::text: return "Text";
    case MeetBoardTool::line: return "Line";
    case MeetBoardTool::arrow: return "Arrow";
    case MeetBoardTool::rectangle: return "Rectangle";
    case MeetBoardTool::ellipse: return "Circle";
    case MeetBoardTool::pan: return "Pan";
  }
  return "";
}

// Turns a more-menu value back into a tool by comparing it, ignoring case, with each toolName().
// The loop runs over the numeric values from 0 to pan, so pan has to stay the last enumerator and
// the values contiguous; a tool added after it would not be found.
std::optional<MeetBoardTool> toolNamed(const QString& name) {
  for (int i = 0; i <= int(MeetBoardTool::pan); ++i) {
    const auto tool = MeetBoardTool(i);
    if (name.compare(QLatin1String(toolName(tool)), Qt::CaseInsensitive) == 0) return tool;
  }
  // The ellipse's name in toolName() is "Circle", so the word "ellipse" needs a test of its own;
  // this one is case sensitive.
  if (name == QLatin1String("ellipse")) return MeetBoardTool::ellipse;
  return std::nullopt;
}

}  // namespace

QString meetBoardToolLabel(MeetBoardTool tool) { return meetText(toolName(tool)); }

QString meetBoardToolIconName(MeetBoardTool tool) {
  switch (tool) {
    case MeetBoardTool::select: return QStringLiteral("near_me");
    case MeetBoardTool::pen: return QStringLiteral("edit");
    case MeetBoardTool::highlighter: return QStringLiteral("border_color");
    case MeetBoardTool::eraser: return QStringLiteral("cleaning_services");
    case MeetBoardTool::text: return QStringLiteral("text_fields");
    case MeetBoardTool::line: return QStringLiteral("horizontal_rule");
    case MeetBoardTool::arrow: return QStringLiteral("north_east");
    case MeetBoardTool::rectangle: return QStringLiteral("crop_square");
    case MeetBoardTool::ellipse: return QStringLiteral("radio_button_unchecked");
    case MeetBoardTool::pan: return QStringLiteral("pan_tool");
  }
  return {};
}

// Switching to the icon-only style is what hides the glyph. With an empty name or a null icon the
// function returns before that, and the button stays a text button.
void meetBoardSetButtonIcon(QToolButton* button, const QString& iconName, const QColor& color, int size) {
  const QIcon icon = iconName.isEmpty() ? QIcon() : meetIcon(iconName, color);
  if (icon.isNull()) return;
  button->setIcon(icon);
  button->setIconSize(QSize(size, size));
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
}

MeetWhiteboardToolbar::MeetWhiteboardToolbar(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("meet_whiteboard_toolbar"));
  setAccessibleName(meetText("Whiteboard tools"));
  // The panel has rounded corners and paints nothing outside them, so the widget's own background
  // must not fill those corners.
  setAttribute(Qt::WA_TranslucentBackground);
}

// built_ makes the first call build even when the inputs equal the defaults inputs_ starts with.
// After that equal inputs cost nothing, so an owner may call this on every change; any difference,
// the scale included, replaces all buttons.
void MeetWhiteboardToolbar::setInputs(const MeetWhiteboardToolbarInputs& inputs) {
  if (built_ && inputs == inputs_) return;
  inputs_ = inputs;
  built_ = true;
  rebuild();
}

void MeetWhiteboardToolbar::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  // The buttons carry the theme's colours: a new theme rebuilds them.
  const QEvent::Type type = event->type();
  // Style and palette events also arrive when the theme's colours are the same, so the colours of
  // the last rebuild decide. Before the first setInputs() there is nothing to recolour.
  if (built_ && (type == QEvent::PaletteChange || type == QEvent::StyleChange || type == QEvent::ApplicationPaletteChange) &&
      !(MeetTheme::colors(this) == builtColors_)) {
    rebuild();
  }
}

// Storing the scale here as well as showing it keeps inputs_ current, so a later setInputs() with
// the same scale compares equal and does not rebuild the bar after every zoom step.
void MeetWhiteboardToolbar::setScale(double scale) {
  if (inputs_.scale == scale) return;
  inputs_.scale = scale;
  // The compact bar makes no zoom label. zoomLabel_ is a QPointer, so it turns null once a label
  // from an earlier rail has been deleted, and the cast then yields null.
  if (auto* label = qobject_cast<QLabel*>(zoomLabel_.data())) label->setText(zoomText());
}

QString MeetWhiteboardToolbar::zoomText() const {
  // Rounds to the nearest whole percent: a scale of 1.25 gives "125%", and 0.644 gives "64%".
  return QString::number(std::lround(inputs_.scale * 100)) + QLatin1Char('%');
}

// Common base of the bar's buttons. The highlight is written into the style sheet from `active`,
// not taken from the checked state, so it changes with the next rebuild and not with the click
// itself. `label` doubles as tooltip and accessible name, and button() searches by the latter.
QToolButton* MeetWhiteboardToolbar::makeButton(const QString& label, const QString& glyph, bool active, bool enabled,
                                               bool dense, const QString& icon) {
  const MeetColors colors = MeetTheme::colors(this);
  auto* b = new QToolButton(this);
  b->setText(glyph);
  b->setToolTip(label);
  b->setAccessibleName(label);
  b->setObjectName(QStringLiteral("meetBoardButton"));
  b->setFixedSize(dense ? 36 : kButton, kButton);
  b->setEnabled(enabled);
  // Only the active button is checkable, so a click on another one cannot leave it checked before
  // the owner has answered with new inputs.
  b->setCheckable(active);
  b->setChecked(active);
  QFont f = b->font();
  f.setPixelSize(18);
  b->setFont(f);
  const QString fg = active ? QStringLiteral("#FFFFFFFF") : meetCss(enabled ? colors.text : colors.textFaint);
  b->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 12px; color: %1; background: %2; }"
                                  "QToolButton:hover { background: %3; }"
                                  "QToolButton::menu-indicator { image: none; width: 0; }")
                       .arg(fg, active ? meetCss(colors.accent) : QStringLiteral("transparent"),
                            active ? meetCss(colors.accent) : meetCss(colors.controlFill)));
  // A style sheet's colour reaches the glyph but not an icon, so the icon is tinted separately by
  // the same order: active first, then enabled, then faint.
  meetBoardSetButtonIcon(b, icon, QColor::fromRgba(active ? 0xFFFFFFFF : enabled ? colors.text : colors.textFaint));
  return b;
}

QToolButton* MeetWhiteboardToolbar::toolButton(MeetBoardTool tool, bool dense) {
  auto* b = makeButton(meetBoardToolLabel(tool), toolGlyph(tool), inputs_.tools.tool == tool, true, dense,
                       meetBoardToolIconName(tool));
  // Reads inputs_.tools at the time of the click, so a width or colour that arrived after the
  // button was made is carried into the new state.
  connect(b, &QToolButton::clicked, this, [this, tool] { Q_EMIT toolsChanged(inputs_.tools.withTool(tool)); });
  return b;
}

QWidget* MeetWhiteboardToolbar::zoomLabel() {
  auto* label = new QLabel(zoomText(), this);
  label->setObjectName(QStringLiteral("meetBoardZoom"));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  QFont f = label->font();
  f.setPixelSize(11);
  f.setStyleHint(QFont::Monospace);
  label->setFont(f);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(meetCss(MeetTheme::colors(this).text)));
  // Remembered so that setScale() can rewrite the text in place.
  zoomLabel_ = label;
  return label;
}

// One slot for the four shapes. It shows the shape kept in the tool state and is highlighted while
// a shape tool is in use. With the pen active and the ellipse kept, a click on the slot selects
// the ellipse, while the small drop-down in its corner chooses another shape.
QToolButton* MeetWhiteboardToolbar::shapeSlot() {
  const MeetBoardTool shape = inputs_.tools.shape;
  auto* b = makeButton(meetText("Shape: %1").arg(meetBoardToolLabel(shape)), toolGlyph(shape),
                       meetBoardIsShapeTool(inputs_.tools.tool), true, false, meetBoardToolIconName(shape));
  connect(b, &QToolButton::clicked, this, [this] { Q_EMIT toolsChanged(inputs_.tools.withTool(inputs_.tools.shape)); });
  // The drop-down in its corner: the four shapes.
  auto* drop = new QToolButton(b);
  drop->setObjectName(QStringLiteral("meetBoardShapeMenu"));
  drop->setToolTip(meetText("Choose a shape"));
  drop->setAccessibleName(meetText("Choose a shape"));
  drop->setText(QStringLiteral("\u25BE"));
  meetBoardSetButtonIcon(drop, QStringLiteral("arrow_drop_down"), QColor::fromRgba(MeetTheme::colors(this).text), 16);
  // Starts at 40 - 16 = 24 in both directions and is 18 wide and tall, so it reaches 42; Qt clips
  // the last two pixels at the button's edge.
  drop->setGeometry(kButton - 16, kButton - 16, 18, 18);
  drop->setStyleSheet(QStringLiteral("QToolButton { border: none; font-size: 10px; color: %1; }"
                                     "QToolButton::menu-indicator { image: none; width: 0; }")
                          .arg(meetCss(MeetTheme::colors(this).text)));
  auto* menu = new QMenu(drop);
  for (MeetBoardTool tool : {MeetBoardTool::rectangle, MeetBoardTool::ellipse, MeetBoardTool::line, MeetBoardTool::arrow}) {
    const QIcon icon = meetIcon(meetBoardToolIconName(tool), QColor::fromRgba(MeetTheme::colors(this).text));
    QAction* a = icon.isNull() ? menu->addAction(toolGlyph(tool) + QStringLiteral("  ") + meetBoardToolLabel(tool))
                               : menu->addAction(icon, meetBoardToolLabel(tool));
    a->setCheckable(true);
    a->setChecked(tool == shape);
    connect(a, &QAction::triggered, this, [this, tool] { Q_EMIT toolsChanged(inputs_.tools.withTool(tool)); });
  }
  // The rail is passed only in rail form; null makes the menu open under the button, as the
  // compact bar needs.
  meetRailAttachMenu(drop, menu, inputs_.railForm ? this : nullptr);
  return b;
}

QRgb MeetWhiteboardToolbar::inkColor() const {
  // A picked colour wins for every tool. Without one the highlighter has its own default and the
  // other tools share the second.
  if (inputs_.tools.pickedColor) return *inputs_.tools.pickedColor;
  return inputs_.tools.tool == MeetBoardTool::highlighter ? kMeetBoardHighlighterColor : kMeetBoardDefaultColor;
}

// Shown for every tool, so that no button moves when the tool changes; greyed for the tools
// that draw no ink.
QToolButton* MeetWhiteboardToolbar::colorButton(bool enabled) {
  auto* b = makeButton(meetText("Color"), QString(), false, enabled, !inputs_.railForm);
  QColor ink = QColor::fromRgba(inkColor());
  // Replaces the ink's alpha instead of scaling it, so a translucent highlighter colour and an
  // opaque pen colour fade to the same 30 %.
  if (!enabled) ink.setAlphaF(0.3);
  b->setIcon(meetBoardInkFace(ink.rgba(), 20, QColor(255, 255, 255, enabled ? 160 : 60), 1.5));
  b->setIconSize(QSize(20, 20));
  auto* menu = new QMenu(b);
  // The menu gets a function rather than a colour, so it can ask for the ink as it is at that
  // moment instead of the one from when the button was built.
  meetBoardColorMenu(
      menu, [this] { return inkColor(); }, [this](QRgb color) { Q_EMIT colorPicked(color); });
  meetRailAttachMenu(b, menu, inputs_.railForm ? this : nullptr);
  return b;
}

// Shown for every tool, so that no button moves when the tool changes; greyed for the tools
// without a width.
QToolButton* MeetWhiteboardToolbar::sizeButton(bool enabled) {
  // The same slot names the text size while the text tool is active and the stroke width
  // otherwise; rebuild() runs on a tool change, so the label and icon follow.
  const bool textMode = inputs_.tools.tool == MeetBoardTool::text;
  auto* b = makeButton(textMode ? meetText("Text size") : meetText("Stroke size"), QStringLiteral("\u2261"),
                       false, enabled, false, textMode ? QStringLiteral("format_size") : QStringLiteral("line_weight"));
  auto* menu = new QMenu(b);
  meetBoardSizeMenu(
      menu, [this] { return inputs_.tools; },
      [this](double width) { Q_EMIT toolsChanged(inputs_.tools.withWidth(width)); });
  meetRailAttachMenu(b, menu, inputs_.railForm ? this : nullptr);
  return b;
}

// The picker belongs to the window and may answer after this bar is gone, hence the guarded
// pointer. The width is applied to the tool state of that later moment, not to the one the picker
// was opened with.
void MeetWhiteboardToolbar::pickCustomWidth() {
  QPointer<MeetWhiteboardToolbar> self(this);
  meetBoardPickCustomWidth(window(), inputs_.tools, [self](double width) {
    if (self) Q_EMIT self->toolsChanged(self->inputs_.tools.withWidth(width));
  });
}

// Fills the menu from the current inputs_ and replaces whatever it held, so it can run before each
// opening. Each entry carries a value string that chooseMore() interprets. In the compact bar the
// menu also holds the tools and widths for which the bar has no buttons.
void MeetWhiteboardToolbar::fillMoreMenu(QMenu* menu) {
  menu->clear();
  const auto add = [&](const QString& text, const QString& value, bool enabled = true) {
    QAction* a = menu->addAction(text);
    a->setData(value);
    a->setEnabled(enabled);
    connect(a, &QAction::triggered, this, [this, value] { chooseMore(value); });
    return a;
  };
  if (!inputs_.railForm && inputs_.editable) {
    for (MeetBoardTool tool : {MeetBoardTool::highlighter, MeetBoardTool::text, MeetBoardTool::rectangle,
                               MeetBoardTool::ellipse, MeetBoardTool::line, MeetBoardTool::arrow}) {
      add(meetBoardToolLabel(tool), QLatin1String(toolName(tool)));
    }
    if (meetBoardToolHasWidth(inputs_.tools.tool)) {
      menu->addSeparator();
      const bool textMode = inputs_.tools.tool == MeetBoardTool::text;
      // The numbers are the widths themselves. "Thick" becomes the value "width:8", and
      // chooseMore() cuts off the six characters of the prefix and reads 8 back.
      const QList<std::pair<QString, double>> presets =
          textMode ? QList<std::pair<QString, double>>{{meetText("Small"), 3}, {meetText("Medium"), 4}, {meetText("Large"), 8}}
                   : QList<std::pair<QString, double>>{{meetText("Thin"), 2}, {meetText("Medium"), 4}, {meetText("Thick"), 8}};
      for (const auto& [name, width] : presets) {
        QAction* a = add(name, QStringLiteral("width:") + QString::number(width));
        a->setCheckable(true);
        // Comparing doubles exactly works here because the presets are small whole numbers; a
        // custom width such as 5 leaves all three unticked.
        a->setChecked(inputs_.tools.width() == width);
      }
      add(meetText("Custom… (%1)").arg(meetBoardWidthNumber(inputs_.tools.width())),
          QStringLiteral("width:custom"));
    }
    menu->addSeparator();
  }
  if (inputs_.canPresent) {
    add(inputs_.presenting ? meetText("Stop presenting") : meetText("Present to all"), QStringLiteral("present"),
        !inputs_.presentingBusy);
    menu->addSeparator();
  }
  if (inputs_.canExport) add(meetText("Export as PNG"), QStringLiteral("export"));
  if (inputs_.canManage) {
    menu->addSeparator();
    add(meetText("Clear whiteboard"), QStringLiteral("clear"));
  }
}

// Runs fillMoreMenu() on a temporary menu, so the list cannot differ from what opens. Separators
// are listed where they were added, even at the start: a viewer who can only manage gets "" and
// then the clear entry.
QStringList MeetWhiteboardToolbar::moreEntries() {
  QMenu menu;
  fillMoreMenu(&menu);
  QStringList out;
  for (QAction* a : menu.actions()) out.append(a->isSeparator() ? QString() : a->text());
  return out;
}

// Tests the abilities again for export, clear and present, because a value can come from a direct
// caller or from a menu filled before the inputs changed. A value that matches nothing is treated
// as a tool name.
void MeetWhiteboardToolbar::chooseMore(const QString& value) {
  if (value == QLatin1String("export")) {
    if (inputs_.canExport) Q_EMIT exportRequested();
  } else if (value == QLatin1String("clear")) {
    if (inputs_.canManage) Q_EMIT clearRequested();
  } else if (value == QLatin1String("present")) {
    // "width:custom" has to be tested before the general "width:" prefix below; there "custom"
    // would fail to parse as a number and the choice would do nothing.
    if (inputs_.canPresent) Q_EMIT presentRequested();
  } else if (value == QLatin1String("width:custom")) {
    pickCustomWidth();
  } else if (value.startsWith(QLatin1String("width:"))) {
    bool ok = false;
    const double width = value.mid(6).toDouble(&ok);
    if (ok) Q_EMIT toolsChanged(inputs_.tools.withWidth(width));
  } else {
    // An unknown name falls back to the pen.
    Q_EMIT toolsChanged(inputs_.tools.withTool(toolNamed(value).value_or(MeetBoardTool::pen)));
  }
}

QToolButton* MeetWhiteboardToolbar::moreButton() {
  auto* b = makeButton(meetText("More options"), QStringLiteral("\u22EF"), false, true, !inputs_.railForm,
                       QStringLiteral("more_horiz"));
  auto* menu = new QMenu(b);
  menu->setObjectName(QStringLiteral("meetBoardMoreMenu"));
  // Filled on each opening instead of once, so the entries match the inputs at that moment.
  connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillMoreMenu(menu); });
  meetRailAttachMenu(b, menu, inputs_.railForm ? this : nullptr);
  return b;
}

// Replaces all items. Old widgets are hidden at once, so they neither overlap the new ones nor
// match in button(). New ones are gathered in a local list, shown, and then laid out by place(),
// which may hide some again.
void MeetWhiteboardToolbar::rebuild() {
  // A button may be the one whose menu or click led here: the old ones go once this turn ends.
  for (const MeetRailItem& item : std::as_const(items_)) {
    if (!item.widget) continue;
    item.widget->hide();
    item.widget->deleteLater();
  }
  items_.clear();
  // Kept for changeEvent(), which rebuilds only when the theme's colours differ from these.
  builtColors_ = MeetTheme::colors(this);
  const bool rail = inputs_.railForm;
  const bool dense = !rail;
  QList<MeetRailItem> items;
  const auto add = [&](QWidget* w) { items.append(MeetRailItem{w}); };
  const auto rule = [&] { items.append(MeetRailItem{}); };
  // The rail has room for three buttons and the percentage; the compact bar folds the same three
  // actions into one button with a menu and shows no percentage.
  const auto zoomButtons = [&] {
    if (rail) {
      auto* out = makeButton(meetText("Zoom out"), QStringLiteral("\u2212"), false, true, false, QStringLiteral("zoom_out"));
      connect(out, &QToolButton::clicked, this, &MeetWhiteboardToolbar::zoomOutRequested);
      auto* in = makeButton(meetText("Zoom in"), QStringLiteral("+"), false, true, false, QStringLiteral("zoom_in"));
      connect(in, &QToolButton::clicked, this, &MeetWhiteboardToolbar::zoomInRequested);
      auto* fit = makeButton(meetText("Fit to screen"), QStringLiteral("\u2922"), false, true, false,
                             QStringLiteral("fit_screen"));
      connect(fit, &QToolButton::clicked, this, &MeetWhiteboardToolbar::fitRequested);
      add(out);
      add(in);
      add(fit);
      add(zoomLabel());
    } else {
      auto* zoom = makeButton(meetText("Zoom"), QStringLiteral("\u2295"), false, true, true, QStringLiteral("zoom_in"));
      // The button has no action of its own, so a plain click opens the menu.
      zoom->setPopupMode(QToolButton::InstantPopup);
      auto* menu = new QMenu(zoom);
      connect(menu->addAction(meetText("Zoom in")), &QAction::triggered, this, &MeetWhiteboardToolbar::zoomInRequested);
      connect(menu->addAction(meetText("Zoom out")), &QAction::triggered, this, &MeetWhiteboardToolbar::zoomOutRequested);
      connect(menu->addAction(meetText("Fit to screen")), &QAction::triggered, this, &MeetWhiteboardToolbar::fitRequested);
      zoom->setMenu(menu);
      add(zoom);
    }
  };
  const auto undoRedo = [&] {
    auto* undo = makeButton(meetText("Undo"), QStringLiteral("\u21B6"), false, inputs_.canUndo, dense, QStringLiteral("undo"));
    connect(undo, &QToolButton::clicked, this, &MeetWhiteboardToolbar::undoRequested);
    auto* redo = makeButton(meetText("Redo"), QStringLiteral("\u21B7"), false, inputs_.canRedo, dense, QStringLiteral("redo"));
    connect(redo, &QToolButton::clicked, this, &MeetWhiteboardToolbar::redoRequested);
    add(undo);
    add(redo);
  };
  const MeetBoardTool tool = inputs_.tools.tool;
  // Leaves the pen, the highlighter, the text tool and the shapes; for the other three the colour
  // button is disabled.
  const bool colourTool = tool != MeetBoardTool::select && tool != MeetBoardTool::eraser && tool != MeetBoardTool::pan;
  const auto closeButton = [&] {
    auto* close = makeButton(meetText("Close whiteboard"), QStringLiteral("\u2715"), false, true, dense, QStringLiteral("close"));
    connect(close, &QToolButton::clicked, this, &MeetWhiteboardToolbar::closeRequested);
    add(close);
  };

  if (inputs_.editable && rail) {
    for (MeetBoardTool t : {MeetBoardTool::select, MeetBoardTool::pen, MeetBoardTool::highlighter, MeetBoardTool::eraser,
                            MeetBoardTool::text}) {
      add(toolButton(t, false));
    }
    add(shapeSlot());
    rule();
    // Every item keeps its place whatever the tool: what does not apply is greyed, not left out.
    add(colorButton(colourTool));
    add(sizeButton(meetBoardToolHasWidth(tool)));
    rule();
    undoRedo();
    rule();
    zoomButtons();
    rule();
    add(moreButton());
    closeButton();
  } else if (inputs_.editable) {
    // A shorter set than the rail's; fillMoreMenu() offers the highlighter, text and shapes in
    // this form.
    for (MeetBoardTool t : {MeetBoardTool::pen, MeetBoardTool::eraser, MeetBoardTool::select}) add(toolButton(t, true));
    add(colorButton(colourTool));
    undoRedo();
    zoomButtons();
    add(moreButton());
    closeButton();
  } else {
    auto* eye = new QLabel(rail ? QStringLiteral("\u25C9") : QStringLiteral("\u25C9 ") + meetText("View only"), this);
    eye->setObjectName(QStringLiteral("meetBoardViewOnly"));
    eye->setTextFormat(Qt::PlainText);
    eye->setToolTip(meetText("View only"));
    eye->setAccessibleName(meetText("View only"));
    eye->setAlignment(Qt::AlignCenter);
    QFont f = eye->font();
    f.setWeight(QFont::DemiBold);
    eye->setFont(f);
    eye->setStyleSheet(QStringLiteral("color: %1;").arg(meetCss(MeetTheme::colors(this).text)));
    if (rail) {
      const QIcon icon = meetIcon(QStringLiteral("visibility"), QColor::fromRgba(MeetTheme::colors(this).text));
      // Setting a pixmap replaces the label's text, so in the rail the glyph stays only when the
      // icon is null.
      if (!icon.isNull()) eye->setPixmap(icon.pixmap(20, 20));
    }
    if (!rail) eye->setMinimumWidth(eye->sizeHint().width() + 8);
    add(eye);
    rule();
    zoomButtons();
    rule();
    add(moreButton());
    closeButton();
  }
  items_ = items;
  // A child created after its parent became visible stays hidden until it is shown. This comes
  // before place(), which would otherwise have its hiding of items that do not fit undone.
  for (const MeetRailItem& item : std::as_const(items_)) {
    if (item.widget) item.widget->show();
  }
  place();
  update();
}

// Two columns give 2 * 44 + 2 * 6 = 100 pixels. The lower bound of one column keeps an empty rail
// at 56 instead of collapsing to its padding.
int MeetWhiteboardToolbar::railWidthFor(int height) const {
  const int columns = std::max<qsizetype>(1, meetRailColumnsFor(items_, height).size());
  return columns * kMeetRailCellWidth + 2 * kMeetRailPadding;
}

int MeetWhiteboardToolbar::heightForWidth(int) const { return kBarHeight; }

void MeetWhiteboardToolbar::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  place();
}

// Rail form leaves the wrapping to the meetRail functions. The bar is one row from x = 16: a dense
// button is 36 wide, so the next item starts at 16 + 36 + 2 = 54, and each item is centred in the
// 56 pixel height.
void MeetWhiteboardToolbar::place() {
  if (inputs_.railForm) {
    meetRailPlace(items_, meetRailColumnsFor(items_, height()));
  } else {
    int x = 16;
    for (const MeetRailItem& item : meetRailTidy(items_)) {
      if (item.isRule()) {
        // A rule is only a gap in the bar, as wide as a rail's rule; nothing is painted in it.
        x += 13;
        continue;
      }
      QWidget* w = item.widget;
      const QSize size = qobject_cast<QLabel*>(w) ? QSize(w->sizeHint().width() + 8, 24) : w->size();
      w->setGeometry(x, (kBarHeight - size.height()) / 2, size.width(), size.height());
      // Items are dropped from the right when the bar is too narrow. x still advances past a
      // hidden item, so no later item can slip in after it.
      w->setVisible(x + size.width() <= width());
      x += size.width() + 2;
    }
  }
}

void MeetWhiteboardToolbar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const MeetColors colors = MeetTheme::colors(this);
  QPainterPath panel;
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (inputs_.railForm) {
    // Computes the columns from the same items and height as place(), so the painted rules fall
    // between the widgets.
    meetRailPaint(p, meetRailColumnsFor(items_, height()), false, colors);
  } else {
    // A radius of 28 is half the bar's height of 56, which gives fully round ends.
    panel.addRoundedRect(r, 28, 28);
    p.fillPath(panel, QColor::fromRgba(colors.surface));
  }
}

// Searches nested children too, so the shape drop-down inside its slot is found. The label is
// compared with the translated accessible name, and buttons that rebuild() or place() hid are
// passed over.
QToolButton* MeetWhiteboardToolbar::button(const QString& label) const {
  for (QToolButton* b : findChildren<QToolButton*>()) {
    if (b->accessibleName() == label && !b->isHidden()) return b;
  }
  return nullptr;
}

}  // namespace tesmo::meet
