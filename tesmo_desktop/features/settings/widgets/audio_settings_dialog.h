#pragma once
// The audio dialog: call microphone and speaker, ringtone speaker, a microphone test, the
// ringtone (three built-in tones and the user's own), previews, and the ringer volume.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace tesmo {

class AppLocalizations;
class AudioSettingsService;
class SipService;
class AudioService;

// Opens the default audio input for the microphone test; false when it cannot be opened.
// The handle closes the stream when released.
class MicrophoneProbe {
 public:
  virtual ~MicrophoneProbe() = default;
  static std::unique_ptr<MicrophoneProbe> open();
  // Tests replace the opener (no sound server runs there).
  static void setOpener(std::function<std::unique_ptr<MicrophoneProbe>()> opener);
};

class AudioSettingsModalContent : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMicTestMs = 2000;
  enum class MicTest { none, recording, done, error };
  struct Tone {
    QString path;
    QString label;
  };
  static const QList<Tone>& builtInTones();

  AudioSettingsModalContent(AudioSettingsService* settings, SipService* sip, AudioService* audio,
                            QWidget* parent = nullptr);
  ~AudioSettingsModalContent() override;

  QComboBox* microphoneBox() const { return mic_; }
  QComboBox* outputBox() const { return output_; }
  QComboBox* ringtoneOutputBox() const { return ringOutput_; }
  QPushButton* micTestButton() const { return micTest_; }
  // "Upload Custom Tone": disabled while a picked file is being imported.
  QPushButton* uploadButton() const { return upload_; }
  QString micTestStatusText() const;
  MicTest micTest() const { return micState_; }
  // The test's 2 s timer (tests run it out at once).
  QTimer* micTestTimer() { return &micTimer_; }
  QSlider* volumeSlider() const { return volume_; }
  QString volumeText() const;
  // The tone rows, in order: label, path, selected.
  QList<std::tuple<QString, QString, bool>> toneRows() const;
  void selectTone(const QString& path);
  std::optional<QString> previewingPath() const { return previewing_; }
  void playPreview(const QString& path);
  void stopPreview();
  void deleteTone(const QString& path);
  void uploadTone(const QString& file);

  // A device's label, or "Microphone (id…)" / "Speaker (id…)" for an unnamed one.
  // A device without a name is named by its kind and id, in l's language (English without l).
  static QString deviceLabel(const QString& label, const QString& id, bool microphone, const AppLocalizations* l = nullptr);

 private:
  void rebuild();
  void rebuildTones();
  void startMicTest();
  void finishMicTest();
  void refreshMicTest();

  AudioSettingsService* settings_;
  QPointer<SipService> sip_;
  AudioService* audio_;
  QComboBox* mic_;
  QComboBox* output_;
  QComboBox* ringOutput_;
  QPushButton* micTest_;
  QLabel* micStatus_;
  QProgressBar* micBar_;
  QWidget* tonesBox_;
  QPointer<QWidget> toneCard_;
  QVBoxLayout* tones_;
  QPushButton* upload_;
  QSlider* volume_;
  QLabel* volumeValue_;
  MicTest micState_ = MicTest::none;
  std::unique_ptr<MicrophoneProbe> probe_;
  QTimer micTimer_;
  std::optional<QString> previewing_;
  bool refreshing_ = false;
};

}  // namespace tesmo
