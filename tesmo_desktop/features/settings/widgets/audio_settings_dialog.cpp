/*
 * Lets the user choose audio devices, ringtone and ringer volume, and try out the microphone.
 * Choices go to SipService or AudioSettingsService, and the latter's changed signal runs rebuild,
 * which refills the device boxes, the volume and the tone list from the services. Tone rows are
 * thrown away and made anew each time, also when a preview starts or ends. Service calls are
 * coroutines tied to the dialog, and code that resumes after one first checks that the dialog
 * still exists. The microphone test is a small state machine: a probe holds the input open while a
 * timer runs, and refreshMicTest shows the state.
 */
#include "tesmo_desktop/features/settings/widgets/audio_settings_dialog.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <gst/gst.h>
#include <qcoro/qcorotask.h>

#include "platform/gstreamer_start.h"
#include "platform/log.h"
#include "tesmo_desktop/core/alerting/audio_service.h"
#include "tesmo_desktop/core/alerting/audio_settings_service.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/settings/widgets/settings_kit.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {
namespace {

// Green marks a passed microphone test; red marks a failed one and the buttons that delete a tone.
const QColor kGreen(0x22, 0xC5, 0x5E);
const QColor kRed(0xEF, 0x44, 0x44);

// The default input opened through GStreamer and drained into a fake sink.
class GstMicrophoneProbe : public MicrophoneProbe {
 public:
  // Takes over the caller's reference to the pipeline, which must not be null; the destructor
  // gives it back.
  explicit GstMicrophoneProbe(GstElement* pipeline) : pipeline_(pipeline) {}
  ~GstMicrophoneProbe() override {
    // GStreamer requires an element to be in the NULL state before its last reference goes. The
    // change to NULL is also what closes the input device.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }

 private:
  GstElement* pipeline_;
};

// Empty by default, which makes MicrophoneProbe::open use GStreamer. A function set here replaces
// it for every dialog in the process.
std::function<std::unique_ptr<MicrophoneProbe>()>& probeOpener() {
  static std::function<std::unique_ptr<MicrophoneProbe>()> opener;
  return opener;
}

QComboBox* makeDropdown(QWidget* parent) {
  auto* box = new QComboBox(parent);
  // Keeps the box's width hint at about 18 characters whatever the entries are, so a long device
  // name cannot widen the dialog.
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box->setMinimumContentsLength(18);
  return box;
}

// The caption must stay the only label directly inside the box, or at least the first: the
// constructor finds it again by that position to translate it. Adding the control to the layout
// also makes this box its parent.
QWidget* stacked(const QString& caption, QWidget* control, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(14, 8, 14, 8);
  column->setSpacing(4);
  column->addWidget(kitLabel(caption, 11, QFont::Medium, ColorRole::textMuted, box));
  column->addWidget(control);
  return box;
}

// Selects the entry whose data is the id; an id not in the list (an unplugged device) shows
// as "Unavailable device" so the stored choice is not silently replaced.
void selectId(QComboBox* box, const std::optional<QString>& id, const QString& unavailable) {
  const QVariant value = id ? QVariant(*id) : QVariant();
  // Entry 0 is the default choice, which carries no data, and it stands for "no id stored". With a
  // default and two devices in the box, an unknown id is not found, is added as entry 3 and
  // selected there.
  int index = id ? box->findData(*id) : 0;
  if (index < 0) {
    box->addItem(unavailable, value);
    index = box->count() - 1;
  }
  // A selection made by code does not emit activated, so showing a choice never switches a device.
  box->setCurrentIndex(index);
}

}  // namespace

// Returns an owner whose lifetime is the time the microphone stays open, or null when the input
// cannot be opened. The caller ends the capture by dropping the pointer.
std::unique_ptr<MicrophoneProbe> MicrophoneProbe::open() {
  if (probeOpener()) return probeOpener()();
  // GStreamer may already have been started elsewhere in the process, so the set-up runs only when
  // it has not. keepPooledThreadsParked has to come before gst_init.
  if (!gst_is_initialized()) {
    platform::keepPooledThreadsParked();
    gst_init(nullptr, nullptr);
  }
  GError* error = nullptr;
  // With sync=false the sink discards samples as they come instead of pacing them by the clock.
  GstElement* pipeline = gst_parse_launch("autoaudiosrc ! fakesink sync=false", &error);
  if (!pipeline) {
    if (error) g_error_free(error);
    return nullptr;
  }
  // gst_parse_launch can return a pipeline and still set an error for a recoverable problem, so
  // the error is freed on this path too.
  if (error) g_error_free(error);
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    // Some elements may have left the NULL state before the failure, so the pipeline is brought
    // back to NULL before it is released.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return nullptr;
  }
  return std::make_unique<GstMicrophoneProbe>(pipeline);
}

void MicrophoneProbe::setOpener(std::function<std::unique_ptr<MicrophoneProbe>()> opener) {
  probeOpener() = std::move(opener);
}

// toneName picks translations by position in this list, so reordering or inserting entries means
// changing it too. The paths are compared with the stored ringtone choice.
const QList<AudioSettingsModalContent::Tone>& AudioSettingsModalContent::builtInTones() {
  static const QList<Tone> tones{{QStringLiteral("sounds/ringtone.wav"), QStringLiteral("Default Ringtone")},
                                 {QStringLiteral("sounds/ringtone.mp3"), QStringLiteral("Classic Ringtone")},
                                 {QStringLiteral("sounds/ringtone2.mp3"), QStringLiteral("Modern Tone")}};
  return tones;
}

QString AudioSettingsModalContent::deviceLabel(const QString& label, const QString& id, bool microphone,
                                              const AppLocalizations* l) {
  // A device without a name is told apart by the first eight characters of its id: "a1b2c3d4e5f6"
  // is shown with "a1b2c3d4". Without a table from the caller, the one found for no widget is
  // used.
  if (!label.isEmpty()) return label;
  const AppLocalizations& table = l ? *l : AppLocalizations::of(nullptr);
  return microphone ? table.audioMicrophoneFallback(id.left(8)) : table.audioSpeakerFallback(id.left(8));
}

// The name of a built-in tone in the table's language; a custom tone keeps its own name.
static QString toneName(const AppLocalizations& l, const QString& path, const QString& label) {
  // Matches on the path, since a custom tone may carry the same label as a built-in one.
  const auto& tones = AudioSettingsModalContent::builtInTones();
  if (path == tones[0].path) return l.audioToneDefault();
  if (path == tones[1].path) return l.audioToneClassic();
  if (path == tones[2].path) return l.audioToneModern();
  return label;
}

// settings is required: its signal is connected and its lists are read during construction. sip
// and audio may be null; the device choices and the preview then do nothing, and the output box
// offers only the default.
AudioSettingsModalContent::AudioSettingsModalContent(AudioSettingsService* settings, SipService* sip, AudioService* audio,
                                                     QWidget* parent)
    : QWidget(parent), settings_(settings), sip_(sip), audio_(audio) {
  setObjectName(QStringLiteral("audioDialog"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 8, 16, 16);
  column->setSpacing(8);

  QLabel* devicesCaption = settingsCaption(QString(), true, content);
  column->addWidget(devicesCaption);
  auto* devices = new SettingsCard(true, content);
  mic_ = makeDropdown(devices);
  mic_->setObjectName(QStringLiteral("microphoneBox"));
  QWidget* micBox = stacked(QString(), mic_, devices);
  devices->addRow(micBox);
  auto* micRow = new QWidget(devices);
  auto* micLayout = new QHBoxLayout(micRow);
  micLayout->setContentsMargins(14, 8, 14, 8);
  auto* micTexts = new QVBoxLayout();
  QLabel* micTestTitle = kitLabel(QString(), 13, QFont::Medium, ColorRole::textPrimary, micRow);
  micTexts->addWidget(micTestTitle);
  micBar_ = new QProgressBar(micRow);
  // An empty range makes the bar a moving busy indicator, which suits a test with no measurable
  // progress.
  micBar_->setRange(0, 0);
  micBar_->setFixedHeight(3);
  micBar_->setTextVisible(false);
  micTexts->addWidget(micBar_);
  micStatus_ = kitLabel(QString(), 11, QFont::Normal, ColorRole::textMuted, micRow);
  micStatus_->setObjectName(QStringLiteral("micTestStatus"));
  micTexts->addWidget(micStatus_);
  micLayout->addLayout(micTexts, 1);
  micTest_ = new QPushButton(micRow);
  micTest_->setObjectName(QStringLiteral("micTestButton"));
  connect(micTest_, &QPushButton::clicked, this, &AudioSettingsModalContent::startMicTest);
  micLayout->addWidget(micTest_);
  devices->addRow(micRow);
  output_ = makeDropdown(devices);
  output_->setObjectName(QStringLiteral("outputBox"));
  QWidget* outputBox = stacked(QString(), output_, devices);
  devices->addRow(outputBox);
  ringOutput_ = makeDropdown(devices);
  ringOutput_->setObjectName(QStringLiteral("ringtoneOutputBox"));
  QWidget* ringOutputBox = stacked(QString(), ringOutput_, devices);
  devices->addRow(ringOutputBox);
  column->addWidget(devices);

  // activated fires only when the user picks an entry, unlike currentIndexChanged, which would
  // also fire while rebuild clears and refills the box and would switch devices by itself. The
  // default entry has no data and is passed on as nullopt.
  connect(mic_, &QComboBox::activated, this, [this](int index) {
    const QVariant id = mic_->itemData(index);
    if (sip_) sip_->switchAudioInput(id.isNull() ? std::nullopt : std::optional<QString>(id.toString()));
  });
  connect(output_, &QComboBox::activated, this, [this](int index) {
    const QVariant id = output_->itemData(index);
    if (sip_) sip_->switchAudioOutput(id.isNull() ? std::nullopt : std::optional<QString>(id.toString()));
  });
  // Here the entry without data means "same as output". Unlike the two boxes above, this choice is
  // stored by the settings service.
  connect(ringOutput_, &QComboBox::activated, this, [this](int index) {
    const QVariant id = ringOutput_->itemData(index);
    QCoro::connect(settings_->setRingtoneOutputId(id.isNull() ? std::nullopt : std::optional<QString>(id.toString())),
                   this, [] {});
  });

  QLabel* ringtoneCaption = settingsCaption(QString(), true, content);
  column->addWidget(ringtoneCaption);
  tonesBox_ = new QWidget(content);
  tones_ = new QVBoxLayout(tonesBox_);
  tones_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(tonesBox_);
  upload_ = settingsOutlinedButton(QStringLiteral("upload_file_outlined"), QString(), AppColors::brand(), content);
  upload_->setObjectName(QStringLiteral("uploadTone"));
  connect(upload_, &QPushButton::clicked, this, [this] {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const AppLocalizations& l = AppLocalizations::of(this);
    const QString file = QFileDialog::getOpenFileName(this, l.audioUploadTone(), documents,
                                                      l.audioToneFiles() + QStringLiteral(" (*.mp3 *.wav)"));
    // The file dialog returns an empty string when it is cancelled.
    if (!file.isEmpty()) uploadTone(file);
  });
  column->addWidget(upload_);

  QLabel* volumeCaption = settingsCaption(QString(), true, content);
  column->addWidget(volumeCaption);
  auto* volumeCard = new SettingsCard(false, content);
  auto* volumeBox = new QWidget(volumeCard);
  auto* volumeColumn = new QVBoxLayout(volumeBox);
  volumeColumn->setContentsMargins(14, 10, 14, 10);
  auto* volumeHead = new QHBoxLayout();
  QLabel* volumeTitle = kitLabel(QString(), 13, QFont::Medium, ColorRole::textPrimary, volumeBox);
  volumeHead->addWidget(volumeTitle, 1);
  volumeValue_ = kitLabel(QString(), 12, QFont::DemiBold, ColorRole::brand, volumeBox);
  volumeHead->addWidget(volumeValue_);
  volumeColumn->addLayout(volumeHead);
  volume_ = new QSlider(Qt::Horizontal, volumeBox);
  volume_->setObjectName(QStringLiteral("volumeSlider"));
  volume_->setRange(0, 1000);
  volumeColumn->addWidget(volume_);
  volumeCard->addRow(volumeBox);
  column->addWidget(volumeCard);
  // Positions 0 to 1000 stand for volumes 0 to 1, so 355 saves 0.355. The check keeps rebuild's
  // own setValue from saving a rounded volume.
  connect(volume_, &QSlider::valueChanged, this, [this](int v) {
    if (!refreshing_) QCoro::connect(settings_->setRingerVolume(v / 1000.0), this, [] {});
  });
  column->addStretch(1);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(settingsScroll(content, this), 1);
  // Placed outside the scroll area, so the reset button stays in view however long the tone list
  // grows.
  auto* reset = settingsOutlinedButton(QStringLiteral("restore"), QString(), AppColors::brand(), this);
  reset->setObjectName(QStringLiteral("resetAudio"));
  connect(reset, &QPushButton::clicked, this, [this] { QCoro::connect(settings_->resetToDefaults(), this, [] {}); });
  auto* footer = new QHBoxLayout();
  footer->setContentsMargins(16, 8, 16, 16);
  footer->addWidget(reset);
  outer->addLayout(footer);

  // Single shot, so each test ends once; startMicTest starts it only after the input has opened.
  micTimer_.setSingleShot(true);
  micTimer_.setInterval(kMicTestMs);
  connect(&micTimer_, &QTimer::timeout, this, &AudioSettingsModalContent::finishMicTest);
  connect(settings_, &AudioSettingsService::changed, this, &AudioSettingsModalContent::rebuild);
  // The captions of the stacked device boxes are their first labels.
  auto captionOf = [](QWidget* box) { return box->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly); };
  // Runs for every language change. Device entries, tone rows and the test status hold translated
  // text too, so they are rebuilt along with the fixed labels. The widget pointers are captured by
  // value because this function outlives the constructor.
  auto apply = [=, this](const AppLocalizations& l) {
    devicesCaption->setText(l.audioDevices().toUpper());
    captionOf(micBox)->setText(l.audioMicrophone());
    micTestTitle->setText(l.audioTestMicrophone());
    captionOf(outputBox)->setText(l.audioOutputSpeaker());
    captionOf(ringOutputBox)->setText(l.audioRingtoneSpeaker());
    ringtoneCaption->setText(l.audioRingtone().toUpper());
    // A disabled button means an import is running and shows its progress text; uploadTone sets
    // the normal wording again when it ends.
    if (upload_->isEnabled()) upload_->setText(l.audioUploadTone());
    volumeCaption->setText(l.audioRingerVolume().toUpper());
    volumeTitle->setText(l.audioVolume());
    reset->setText(l.settingsResetDefaults());
    rebuild();
    refreshMicTest();
  };
  apply(AppLocalizations::of(this));
  followLanguage(this, apply);
  // The lists are fetched in the background, so the boxes first show what the services already
  // know; a changed signal from the service brings them up to date.
  QCoro::connect(settings_->refreshDeviceLists(), this, [] {});
}

AudioSettingsModalContent::~AudioSettingsModalContent() {
  // Closing the dialog releases the microphone at once.
  micTimer_.stop();
  probe_.reset();
}

// Refills everything from the services, so it can be called at any time and keeps no selection of
// its own. Each box gets its default entry first, because selectId counts on finding it at index
// 0.
void AudioSettingsModalContent::rebuild() {
  const AppLocalizations& l = AppLocalizations::of(this);
  refreshing_ = true;
  mic_->clear();
  mic_->addItem(l.audioSystemDefault());
  // The device list comes from the settings service while the chosen id comes from the SIP
  // service, so the two may disagree; selectId covers an id that is not listed.
  for (const MediaDeviceInfo& d : settings_->inputDevices()) mic_->addItem(deviceLabel(d.label, d.deviceId, true, &l), d.deviceId);
  selectId(mic_, sip_ ? sip_->selectedInputId() : std::nullopt, l.audioUnavailableDevice());
  output_->clear();
  output_->addItem(l.audioSystemDefault());
  if (sip_) {
    for (const auto& d : sip_->audioOutputDevices()) output_->addItem(deviceLabel(d.label, d.id, false, &l), d.id);
  }
  selectId(output_, sip_ ? sip_->selectedOutputId() : std::nullopt, l.audioUnavailableDevice());
  ringOutput_->clear();
  ringOutput_->addItem(l.audioSameAsOutput());
  for (const MediaDeviceInfo& d : settings_->outputDevices()) {
    ringOutput_->addItem(deviceLabel(d.label, d.deviceId, false, &l), d.deviceId);
  }
  selectId(ringOutput_, settings_->ringtoneOutputId(), l.audioUnavailableDevice());
  // The clamp is for the slider only; the label uses the stored volume. The small epsilon matters
  // because 0.29 * 100 comes out just under 29 and would otherwise be shown as 28%.
  const double volume = std::clamp(settings_->ringerVolume(), 0.0, 1.0);
  volume_->setValue(int(std::lround(volume * 1000)));
  volumeValue_->setText(QString::number(int(std::floor(settings_->ringerVolume() * 100 + 1e-9))) + QLatin1Char('%'));
  refreshing_ = false;
  rebuildTones();
}

// Replaces the whole card instead of updating rows. The play and stop handlers hold the state
// their row was built with, so this must run after every change of previewing_.
void AudioSettingsModalContent::rebuildTones() {
  const AppLocalizations& l = AppLocalizations::of(this);
  while (QLayoutItem* item = tones_->takeAt(0)) {
    // deleteLater is needed because this can run inside a click on a button of the old card;
    // deleting it at once would destroy the sender during its own signal. The layout item belongs
    // to us after takeAt and can go immediately.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  auto* card = new SettingsCard(true, tonesBox_);
  // Points toneRows at the new card, as the old one still exists until the event loop deletes it.
  toneCard_ = card;
  // The flag marks custom tones, which alone get a delete button. Built-in tones come first, then
  // the custom ones in the service's order.
  QList<std::pair<Tone, bool>> rows;
  for (const Tone& t : builtInTones()) rows.append({t, false});
  for (const CustomTone& t : settings_->customTones()) rows.append({Tone{t.path, t.label}, true});
  const QString current = settings_->ringtoneAsset();
  for (const auto& [tone, custom] : rows) {
    const bool selected = tone.path == current;
    auto* row = new SettingsTile(selected ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked"),
                                 toneName(l, tone.path, tone.label), QString(), card);
    row->setObjectName(QStringLiteral("tone"));
    row->setProperty("path", tone.path);
    row->setProperty("selected", selected);
    row->setChevron(false);
    if (selected) {
      row->setStyleSheet(QStringLiteral("QLabel#tileTitle{font-weight:700;}"));
    }
    auto* actions = new QWidget(row);
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    auto* preview = new QToolButton(actions);
    // The outer check skips the comparison when nothing is playing. The result is captured in the
    // click handler below, which decides between stopping and starting.
    const bool playing = previewing_ && *previewing_ == tone.path;
    preview->setObjectName(QStringLiteral("previewTone"));
    preview->setIcon(appIcon(playing ? QStringLiteral("pause_circle_outline") : QStringLiteral("play_circle_outline"),
                             AppColors::brand()));
    preview->setToolTip(playing ? l.audioStopPreview() : l.audioPreview());
    preview->setAutoRaise(true);
    const QString path = tone.path;
    connect(preview, &QToolButton::clicked, this, [this, path, playing] {
      if (playing) {
        stopPreview();
      } else {
        playPreview(path);
      }
    });
    actionRow->addWidget(preview);
    if (custom) {
      auto* remove = new QToolButton(actions);
      remove->setObjectName(QStringLiteral("deleteTone"));
      remove->setIcon(appIcon(QStringLiteral("delete_outline"), kRed));
      remove->setToolTip(l.audioDeleteToneTooltip());
      remove->setAutoRaise(true);
      const QString label = tone.label;
      // The path and label are copied into the handler, since the loop variables are gone by the
      // time of the click.
      connect(remove, &QToolButton::clicked, this, [this, path, label] {
        const AppLocalizations& l = AppLocalizations::of(this);
        auto* cancel = new QPushButton(l.commonCancel());
        auto* confirm = settingsFilledButton(QString(), l.audioDelete(), kRed);
        auto* alert = new GlassAlertDialog(window(), l.audioDeleteToneTitle(), l.audioDeleteToneBody(label), {cancel, confirm}, 420);
        alert->setObjectName(QStringLiteral("deleteToneAlert"));
        connect(cancel, &QPushButton::clicked, alert, &GlassModal::reject);
        connect(confirm, &QPushButton::clicked, alert, &GlassModal::accept);
        QPointer<AudioSettingsModalContent> self(this);
        // The alert is the connection's context, not this dialog, so that it still deletes itself
        // if the dialog goes first; self then tells whether there is anything left to act on.
        // deleteLater is used because the alert is still emitting finished.
        connect(alert, &GlassModal::finished, alert, [alert, self, path](int result) {
          alert->deleteLater();
          if (result == GlassModal::Accepted && self) self->deleteTone(path);
        });
        alert->open();
      });
      actionRow->addWidget(remove);
    }
    row->setTrailing(actions);
    connect(row, &SettingsTile::clicked, this, [this, path] { selectTone(path); });
    card->addRow(row);
  }
  tones_->addWidget(card);
}

QList<std::tuple<QString, QString, bool>> AudioSettingsModalContent::toneRows() const {
  QList<std::tuple<QString, QString, bool>> out;
  // Before the first card is built the answer is an empty list.
  if (!toneCard_) return out;
  for (SettingsTile* row : toneCard_->findChildren<SettingsTile*>(QStringLiteral("tone"))) {
    out.append({row->title(), row->property("path").toString(), row->property("selected").toBool()});
  }
  return out;
}

void AudioSettingsModalContent::selectTone(const QString& path) {
  // Nothing is changed here directly: the check mark moves when the service signals changed and
  // the rows are rebuilt.
  QCoro::connect(settings_->setRingtoneAsset(path), this, [] {});
}

void AudioSettingsModalContent::playPreview(const QString& path) {
  QPointer<AudioSettingsModalContent> self(this);
  // The lambda captures nothing and takes all it needs as parameters. A coroutine keeps its
  // parameters in its own frame, while captures live in the lambda object, which is gone once
  // playPreview returns.
  auto run = [](QPointer<AudioSettingsModalContent> self, AudioService* audio, QString path) -> QCoro::Task<void> {
    // A running preview is stopped first, so two tones do not overlap. The user may close the
    // dialog during either wait, hence the check of self after each one.
    if (self && self->previewing_) co_await audio->stopRingtonePreview();
    if (!self) co_return;
    self->previewing_ = path;
    self->rebuildTones();
    co_await audio->playRingtonePreview(path);
    if (!self) co_return;
    // Clears the mark only if it is still this tone's. If B was started while A played, A's
    // coroutine resumes to find previewing_ set to B and leaves it alone.
    if (self->previewing_ == path) {
      self->previewing_.reset();
      self->rebuildTones();
    }
  };
  if (!audio_) return;
  QCoro::connect(run(self, audio_, path), this, [] {});
}

void AudioSettingsModalContent::stopPreview() {
  if (!audio_) return;
  QPointer<AudioSettingsModalContent> self(this);
  // The row keeps its pause icon until the service has finished stopping, and only then goes back
  // to play.
  QCoro::connect(audio_->stopRingtonePreview(), this, [self] {
    if (!self) return;
    self->previewing_.reset();
    self->rebuildTones();
  });
}

void AudioSettingsModalContent::deleteTone(const QString& path) {
  QCoro::connect(settings_->removeCustomTone(path), this, [] {});
}

void AudioSettingsModalContent::uploadTone(const QString& file) {
  // Disabled until the import ends, so a second one cannot start meanwhile; the language callback
  // also reads this as the sign of a running upload.
  upload_->setEnabled(false);
  upload_->setText(AppLocalizations::of(this).audioUploading());
  QPointer<AudioSettingsModalContent> self(this);
  // The service copies the file into the program's own tones folder under a name of its
  // own, so a picked file can neither overwrite another tone nor point outside that folder.
  QCoro::connect(settings_->importCustomTone(file), this, [self](std::optional<CustomTone>) {
    // The result is not looked at: the button comes back after a success and a failure alike, and
    // a new tone appears through the service's changed signal.
    if (!self) return;
    self->upload_->setEnabled(true);
    self->upload_->setText(AppLocalizations::of(self).audioUploadTone());
  });
}

QString AudioSettingsModalContent::volumeText() const { return volumeValue_->text(); }
// A hidden label may still hold the text of an earlier test, so the flag is checked before the
// text.
QString AudioSettingsModalContent::micTestStatusText() const { return micStatus_->isHidden() ? QString() : micStatus_->text(); }

// A second call during a test is ignored, so the running probe and timer are left undisturbed. If
// the input cannot be opened, the state goes straight to error and the timer is not started;
// otherwise finishMicTest ends the test after kMicTestMs.
void AudioSettingsModalContent::startMicTest() {
  if (micState_ == MicTest::recording) return;
  micState_ = MicTest::recording;
  refreshMicTest();
  probe_ = MicrophoneProbe::open();
  if (!probe_) {
    micState_ = MicTest::error;
    refreshMicTest();
    return;
  }
  micTimer_.start();
}

void AudioSettingsModalContent::finishMicTest() {
  // Dropping the probe closes the microphone before the result is shown. Reaching this point means
  // the input opened, so the state becomes done.
  probe_.reset();
  micState_ = MicTest::done;
  refreshMicTest();
}

// Sets button, bar and status line from micState_ alone, so it can be repeated safely, as after a
// language change.
void AudioSettingsModalContent::refreshMicTest() {
  const bool recording = micState_ == MicTest::recording;
  micTest_->setEnabled(!recording);
  const AppLocalizations& l = AppLocalizations::of(this);
  micTest_->setText(recording ? l.audioTesting() : l.audioTest());
  micBar_->setVisible(recording);
  switch (micState_) {
    case MicTest::done:
      micStatus_->setText(l.audioMicDetected());
      setLabelColor(micStatus_, kGreen);
      micStatus_->show();
      break;
    case MicTest::error:
      micStatus_->setText(l.audioMicNoSignal());
      setLabelColor(micStatus_, kRed);
      micStatus_->show();
      break;
    // Covers a running test as well, so the result of the previous one disappears as soon as a new
    // one begins.
    default:
      micStatus_->hide();
      break;
  }
}

}  // namespace tesmo
