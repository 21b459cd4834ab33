#pragma once
// Finds out whether a newer version of the program exists (the store lookup when one is
// configured, then the tenant's /desktop/version), downloads the installer and opens it.
//
// Downloads are https only, every redirect included, and go to a private folder (0700)
// in the temporary directory, the file itself 0600. An installer is opened only after its
// detached signature (the installer address + ".sig": a SHA-256 signature made with the
// release key, or an Ed25519 signature) has been verified against the public key named by
// TESMO_UPDATE_PUBLIC_KEY (a PEM file). Without such a key nothing is installed from here:
// the offer opens the download address in the browser instead.
//
// Nothing here ends the program on a failure: only a verified installer that the desktop
// has opened leads to the quit hook.
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tesmo {

enum class UpdateSource { appStore, direct };

struct UpdateInfo {
  QString version;
  bool critical = false;
  QString releaseNotes;
  QString macos;         // download address of the installer (the tenant's key name)
  QString trackViewUrl;  // store page; empty for the tenant server
  UpdateSource source = UpdateSource::direct;

  // A critical update from the tenant server is offered in the blocking dialog; every
  // other one in the layout's update banner.
  bool needsBlockingDialog() const { return critical && source == UpdateSource::direct; }
};

// What the offer's "Update Now" does for an update.
enum class UpdateStartAction { openStorePage, openDownloadPage, download };

// Settings of one UpdateService; tests inject the opener, the quit hook and the key.
struct UpdateServiceOptions {
  QString localVersion;     // empty = the application's version
  QString bundleId;         // store lookup; empty = not configured (the case on Linux)
  QUrl storeLookupUrl;      // the store's public lookup address
  QString publicKeyFile;    // empty = the file named by TESMO_UPDATE_PUBLIC_KEY
  std::function<bool(const QUrl&)> openUrl;  // empty = QDesktopServices::openUrl
  std::function<void()> quit;                // empty = quit the application
  int checkTimeoutMs = 10'000;
  int downloadTimeoutMs = 300'000;
};

class UpdateService : public QObject {
  Q_OBJECT
 public:
  static inline const QString kPublicKeyEnv = QStringLiteral("TESMO_UPDATE_PUBLIC_KEY");
  static constexpr int kCheckTimeoutMs = 10'000;
  static constexpr int kDownloadTimeoutMs = 300'000;  // per request
  static constexpr int kMaxRedirects = 10;
  static constexpr qint64 kMaxSignatureBytes = 64 * 1024;

  using Options = UpdateServiceOptions;

  explicit UpdateService(Options options = {}, QObject* parent = nullptr);
  ~UpdateService() override;

  // The store's answer when there is one, else the tenant server's.
  QCoro::Task<std::optional<UpdateInfo>> checkForUpdate();
  QCoro::Task<std::optional<UpdateInfo>> checkAppStore();
  QCoro::Task<std::optional<UpdateInfo>> checkTenantServer();

  // Downloads and verifies the installer; the path of the saved file or none.
  // onProgress is called once, with 1.0, when the verified file is in place.
  QCoro::Task<std::optional<QString>> downloadUpdate(QString url, std::function<void(double)> onProgress = {});

  // Verifies the installer's signature again, opens it with the desktop and quits. Other
  // windows with unsaved input are asked first (LeaveGuard): the installer opens once the user
  // has let that input go, and never when the user keeps it. False (and the program keeps
  // running) when the check fails or the installer cannot be opened now.
  bool launchInstaller(const QString& path);
  // Opens the store page, or the download address in the browser (https only).
  bool openStoreUpdate(const UpdateInfo& info);
  bool openDownloadPage(const UpdateInfo& info);

  // True when a signature key is configured, so installers can be downloaded and opened.
  bool canInstallDirectly() const;
  UpdateStartAction startActionFor(const UpdateInfo& info) const;

  QString localVersion() const;
  QString publicKeyFile() const;

  // Version numbers: three parts, each a whole number or 0.
  static std::array<qint64, 3> parseVersion(const QString& version);
  static bool isNewer(const QString& remote, const QString& local);

  // Reads the tenant's answer: none for no (newer) update; an error text for a value of
  // the wrong type.
  static std::optional<UpdateInfo> parseTenantAnswer(const QByteArray& body, const QString& localVersion,
                                                     QString* error);
  // Verifies a detached signature of a file with a PEM public key (RSA, EC with SHA-256,
  // or Ed25519).
  static bool verifySignature(const QString& filePath, const QByteArray& signature, const QString& publicKeyFile,
                              QString* reason);

 private:
  void removeDownloadFolder();
  bool installerVerified(const QString& path);
  bool openInstaller(const QString& path);

  Options options_;
  QString downloadFolder_;  // private folder of the last download
  bool launched_ = false;
};

// The periodic update check of one layout: runs the check when started (after the layout's
// first frame) and then every interval (12 h). Results reach onUpdate only while this
// object (a child of the layout) lives, so a check that finishes after its layout has gone
// is ignored.
class UpdateCheckTimer : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kInterval{43'200'000};
  using Check = std::function<QCoro::Task<std::optional<UpdateInfo>>()>;
  using OnUpdate = std::function<void(const UpdateInfo&)>;

  UpdateCheckTimer(Check check, OnUpdate onUpdate, QObject* parent = nullptr,
                   std::chrono::milliseconds interval = kInterval);

  void start();
  void stop();
  bool isActive() const { return timer_.isActive(); }
  std::chrono::milliseconds interval() const { return std::chrono::milliseconds(timer_.interval()); }

 private:
  void runCheck();

  Check check_;
  OnUpdate onUpdate_;
  QTimer timer_;
};

}  // namespace tesmo
