#pragma once
// The meeting screens' own palette in a light and a dark variant (independent of the host's
// theme), the Qt theme built from it, and the presentation scope through which the embedding
// host tells the meeting screens their theme mode and lobby layout.
#include <QMargins>
#include <QPalette>
#include <QRgb>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace tesmo::meet {

enum class MeetThemeMode { light, dark };

// Ten colour roles, 32-bit ARGB.
struct MeetColors {
  QRgb shadow = 0;         // shadows of floating bars
  QRgb accent = 0;         // buttons, focus, selection, progress
  QRgb background = 0;     // screen background
  QRgb surface = 0;        // cards, dialogs, drawers
  QRgb surfaceRaised = 0;  // input fields, snack bars, tooltips
  QRgb controlFill = 0;    // small control wells
  QRgb text = 0;           // main text and icons
  QRgb textMuted = 0;      // labels, secondary text
  QRgb textFaint = 0;      // hints
  QRgb border = 0;         // outlines, dividers

  static const MeetColors& light();
  static const MeetColors& dark();
  // Every role blended linearly towards other at t; this palette itself without another.
  MeetColors lerp(const std::optional<MeetColors>& other, double t) const;
  bool operator==(const MeetColors&) const = default;
};

// A meeting theme: the palette and what Qt draws with it.
struct MeetTheme {
  MeetThemeMode mode = MeetThemeMode::dark;
  MeetColors meetColors;
  QPalette palette;
  QString styleSheet;  // input fields, selection, list rows, buttons, tooltips

  static MeetTheme build(const MeetColors& colors, MeetThemeMode mode);
  static const MeetTheme& light();
  static const MeetTheme& dark();
  // The palette of the nearest meeting theme around the widget; the dark palette when none.
  static MeetColors colors(const QWidget* context);
  // A view holding child in the meeting theme: the given brightness, else the one of the
  // ambient (application) palette, which it then follows.
  static QWidget* wrap(QWidget* child, std::optional<MeetThemeMode> brightness = std::nullopt,
                       QWidget* parent = nullptr);
};

// How the pre-join lobby is laid out.
struct MeetLobbyOptions {
  double sideBySideMinWidth = 900.0;  // from this width on preview and join panel stand side by side
  int previewFlex = 62;               // the preview's share of 100
  double gap = 28.0;
  QMargins padding{24, 24, 24, 24};
  bool devicesExpanded = false;
  // An extra view at the top of the join panel (made for the given parent), or none.
  std::function<QWidget*(QWidget* parent)> card;

  // The options used when no scope is present (one shared object).
  static std::shared_ptr<const MeetLobbyOptions> defaults();
  // The desktop's options, with its card.
  static std::shared_ptr<const MeetLobbyOptions> desktop(std::function<QWidget*(QWidget*)> card);
};

// What the embedding host passes to the meetings panel.
struct MeetPresentationOptions {
  MeetThemeMode themeMode = MeetThemeMode::dark;
  std::shared_ptr<const MeetLobbyOptions> lobby = MeetLobbyOptions::defaults();
  int tilesPerPage = 9;
  bool renderVideo = true;
  double controlsEndInset = 0.0;
};

// The scope over the meeting screens. Dependents listen to changed(), which is emitted only
// when the theme mode or the lobby options object changes.
class MeetPresentation : public QWidget {
  Q_OBJECT
 public:
  explicit MeetPresentation(MeetPresentationOptions options, QWidget* parent = nullptr);

  const MeetPresentationOptions& options() const { return options_; }
  void setOptions(MeetPresentationOptions options);

  // The nearest scope around the widget, or none.
  static MeetPresentation* maybeOf(const QWidget* context);
  static const MeetLobbyOptions& lobbyOf(const QWidget* context);
  static bool renderVideoOf(const QWidget* context);
  static double controlsEndInsetOf(const QWidget* context);

 Q_SIGNALS:
  void changed();

 private:
  MeetPresentationOptions options_;
};

// A colour for a style sheet, its transparency kept (#AARRGGBB).
QString meetCss(QRgb color);

}  // namespace tesmo::meet
