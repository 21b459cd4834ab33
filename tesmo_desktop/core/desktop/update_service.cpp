/*
 * Finds a newer release, fetches its installer, checks the installer's signature and opens it. A
 * check asks the App Store, then the tenant server if that yields nothing. A download goes through
 * getFollowing and getOnce into a private temporary folder, which is kept only after
 * verifySignature has accepted the file; launchInstaller then verifies it again, asks LeaveGuard
 * and ends in openInstaller and the program's quit. The network steps are coroutines that can
 * outlive the service, so they copy options before the first wait and test a QPointer before
 * touching members afterwards. UpdateCheckTimer repeats the check.
 */
#include "tesmo_desktop/core/desktop/update_service.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include "platform/libcrypto.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/desktop/leave_guard.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/http_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"

namespace tesmo {
namespace {

void log(const QString& message) { qDebug().noquote() << QStringLiteral("[UpdateService] ") + platform::logSafe(message); }

bool isHttps(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// An empty error means that an HTTP answer came in, whatever its status: a 404 has status 404 and
// no error. Callers therefore test both error and status.
struct Fetched {
  int status = 0;
  QByteArray contentType;
  QUrl location;
  QString error;
  bool isHtml() const { return contentType.toLower().contains("text/html"); }
  bool isRedirect() const { return status == 301 || status == 302 || status == 307 || status == 308; }
};

// One GET without cookie and without following redirects. The body of a 200 answer that is
// not HTML goes to sink (or to memory); other bodies are dropped.
QCoro::Task<Fetched> getOnce(QUrl url, QIODevice* sink, QByteArray* memory, qint64 maxBytes, int timeoutMs) {
  // The coroutine may be resumed from within the reply's finished signal, and the reply belongs to
  // the manager. Deleting the manager at once would destroy the sender during its own signal,
  // hence deleteLater.
  std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)> nam(
      new QNetworkAccessManager(), [](QNetworkAccessManager* m) { m->deleteLater(); });
  nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* reply = nam->get(HttpClient::makeRequest(url));
  Fetched fetched;
  bool decided = false;
  bool accepted = false;
  qint64 received = 0;
  // Fixes status, type and redirect target once, as soon as the status is known. Both signal
  // handlers may get here first, and accepted must be settled before a body byte is kept.
  auto decide = [&] {
    if (decided) return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return;
    decided = true;
    fetched.status = status.toInt();
    fetched.contentType = reply->rawHeader("Content-Type");
    fetched.location = QUrl(QString::fromUtf8(reply->rawHeader("Location")));
    accepted = fetched.status == 200 && !fetched.isHtml();
  };
  auto take = [&] {
    decide();
    // The bytes are read even when they are not wanted, which empties the reply's buffer; the next
    // line then drops them.
    const QByteArray chunk = reply->readAll();
    if (!accepted || chunk.isEmpty() || !fetched.error.isEmpty()) return;
    received += chunk.size();
    // A maxBytes of 0 means no limit. With a limit of 100 and chunks of 60 and 50 bytes, the
    // second makes 110 and ends the request before it is stored, so the target holds the first 60
    // bytes only.
    if (maxBytes > 0 && received > maxBytes) {
      fetched.error = QStringLiteral("answer larger than %1 bytes").arg(maxBytes);
      reply->abort();
      return;
    }
    if (sink) {
      if (sink->write(chunk) != chunk.size()) {
        fetched.error = QStringLiteral("could not write the file: %1").arg(sink->errorString());
        reply->abort();
      }
    } else if (memory) {
      memory->append(chunk);
    }
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, decide);
  QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
  bool timedOut = false;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, reply, [&timedOut, reply] {
    // Set before abort(), because abort() emits finished and the code after the wait reads this
    // flag.
    timedOut = true;
    reply->abort();
  });
  timer.start(timeoutMs);
  // A reply that has already finished will not emit the signal again, so waiting for it would
  // never end.
  if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
  timer.stop();
  // Collects bytes that arrived after the last readyRead and settles the status if no signal has
  // done so. It is skipped after an error, when the body no longer matters.
  if (fetched.error.isEmpty()) take();
  // The handlers hold references to locals of this coroutine, while the reply lives on until the
  // deferred deletion. They must be cut off before the frame goes.
  QObject::disconnect(reply, nullptr, nullptr, nullptr);
  // The time limit is tested first because abort() also leaves an error on the reply, which would
  // hide the real cause. Next comes a request that never got a status, such as a failed name
  // lookup.
  if (timedOut) {
    fetched.error = QStringLiteral("timed out after %1 s").arg(timeoutMs / 1000);
  } else if (fetched.error.isEmpty() && !decided) {
    fetched.error = reply->errorString().isEmpty() ? QStringLiteral("request failed") : reply->errorString();
  } else if (fetched.error.isEmpty() && accepted && reply->error() != QNetworkReply::NoError) {
    fetched.error = reply->errorString();  // the body broke off
  }
  co_return fetched;
}

// GET with manual redirects: https only, at most kMaxRedirects hops; the last answer counts.
QCoro::Task<Fetched> getFollowing(QUrl url, QIODevice* sink, QByteArray* memory, qint64 maxBytes, int timeoutMs) {
  QUrl current = url;
  for (int hop = 0;; ++hop) {
    // Tested on every round, so a redirect from https to http is refused before a request is sent
    // to it.
    if (!isHttps(current)) {
      Fetched refused;
      refused.error = QStringLiteral("refused a non-https address");
      co_return refused;
    }
    Fetched fetched = co_await getOnce(current, sink, memory, maxBytes, timeoutMs);
    if (!fetched.error.isEmpty()) co_return fetched;
    // Once the hops are used up, or when there is no target, the redirect answer itself is
    // returned with its 3xx status; callers reject it because it is not 200.
    if (fetched.isRedirect() && !fetched.location.isEmpty() && hop < UpdateService::kMaxRedirects) {
      // resolved() handles relative targets: "/files/b.deb" keeps the current scheme and host.
      current = current.resolved(fetched.location);
      continue;
    }
    co_return fetched;
  }
}

// The file name of the saved installer: tesmo_update plus the address's own extension
// when it is a plain one (".deb", ".AppImage"), so the desktop knows what to open it with.
QString installerFileName(const QUrl& url) {
  // Only the part after the last dot counts: app.tar.gz gives tesmo_update.gz. A suffix such as
  // "deb~1" fails the pattern, and the name stays without one.
  const QString suffix = QFileInfo(url.path()).suffix();
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,12}$"));
  if (!suffix.isEmpty() && plain.match(suffix).hasMatch()) return QStringLiteral("tesmo_update.") + suffix;
  return QStringLiteral("tesmo_update");
}

// The suffix is added to the path, not to the whole address, so a query stays intact: /a.deb?ch=2
// becomes /a.deb.sig?ch=2.
QUrl signatureUrlFor(const QUrl& url) {
  QUrl sig = url;
  sig.setPath(url.path() + QStringLiteral(".sig"));
  return sig;
}

// NewOnly makes the open fail when the file already exists, so nothing is overwritten. A short
// write also counts as failure.
bool writePrivateFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return file.write(bytes) == bytes.size();
}

}  // namespace

UpdateService::UpdateService(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {}

UpdateService::~UpdateService() {
  // An installer that was opened stays for the desktop that shows it.
  if (!launched_) removeDownloadFolder();
}

void UpdateService::removeDownloadFolder() {
  // The emptiness test is essential: QDir with an empty path means the working directory, which
  // would then be deleted with all its contents.
  if (!downloadFolder_.isEmpty()) QDir(downloadFolder_).removeRecursively();
  downloadFolder_.clear();
}

QString UpdateService::localVersion() const {
  return options_.localVersion.isEmpty() ? QCoreApplication::applicationVersion() : options_.localVersion;
}

QString UpdateService::publicKeyFile() const {
  return options_.publicKeyFile.isEmpty() ? qEnvironmentVariable(qPrintable(kPublicKeyEnv)) : options_.publicKeyFile;
}

// Tells only whether a key file is named and readable. Whether it holds a usable key shows later,
// in verifySignature.
bool UpdateService::canInstallDirectly() const {
  const QString key = publicKeyFile();
  return !key.isEmpty() && QFileInfo(key).isReadable();
}

// A store update always leads to its store page. A direct one is downloaded only if its signature
// can be checked here; without a key the user gets the download page.
UpdateStartAction UpdateService::startActionFor(const UpdateInfo& info) const {
  if (info.source == UpdateSource::appStore) return UpdateStartAction::openStorePage;
  return canInstallDirectly() ? UpdateStartAction::download : UpdateStartAction::openDownloadPage;
}

// Missing or non-numeric pieces count as 0 and anything after the third is ignored: "1.2" gives 1,
// 2, 0, and "2.1.5-beta" gives 2, 1, 0.
std::array<qint64, 3> UpdateService::parseVersion(const QString& version) {
  std::array<qint64, 3> parts{0, 0, 0};
  const QStringList pieces = version.trimmed().split(QLatin1Char('.'));
  for (int i = 0; i < 3 && i < pieces.size(); ++i) {
    bool ok = false;
    const qint64 value = pieces[i].toLongLong(&ok, 10);
    parts[i] = ok ? value : 0;
  }
  return parts;
}

// The first differing part decides, compared as numbers: 1.10.0 is newer than 1.9.5 because 10 >
// 9. Equal versions are not newer.
bool UpdateService::isNewer(const QString& remote, const QString& local) {
  const auto r = parseVersion(remote);
  const auto l = parseVersion(local);
  for (int i = 0; i < 3; ++i) {
    if (r[i] != l[i]) return r[i] > l[i];
  }
  return false;
}

// An empty result has two meanings, told apart by error: text is set when the answer is malformed,
// and left alone when it is valid but offers nothing newer or has no macos address. Absent and
// null fields are accepted; a field of the wrong type rejects the whole answer.
std::optional<UpdateInfo> UpdateService::parseTenantAnswer(const QByteArray& body, const QString& localVersion,
                                                            QString* error) {
  auto fail = [error](const QString& text) {
    if (error) *error = text;
    return std::optional<UpdateInfo>();
  };
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
    return fail(QStringLiteral("the answer is not a JSON object"));
  }
  const QJsonObject root = document.object();
  auto absent = [](const QJsonValue& v) { return v.isUndefined() || v.isNull(); };
  const QJsonValue version = root.value(QLatin1String("version"));
  const QJsonValue download = root.value(QLatin1String("download"));
  const QJsonValue critical = root.value(QLatin1String("critical"));
  const QJsonValue notes = root.value(QLatin1String("release_notes"));
  if (!absent(version) && !version.isString()) return fail(QStringLiteral("version is not a string"));
  if (!absent(download) && !download.isObject()) return fail(QStringLiteral("download is not an object"));
  // toObject() on an absent download gives an empty object, so macos is then simply absent too.
  const QJsonValue macos = download.toObject().value(QLatin1String("macos"));
  if (!absent(macos) && !macos.isString()) return fail(QStringLiteral("download.macos is not a string"));
  if (!absent(critical) && !critical.isBool()) return fail(QStringLiteral("critical is not a boolean"));
  if (!absent(notes) && !notes.isString()) return fail(QStringLiteral("release_notes is not a string"));

  const QString remote = version.toString();
  if (remote.isEmpty() || !isNewer(remote, localVersion) || macos.toString().isEmpty()) return std::nullopt;
  UpdateInfo info;
  info.version = remote;
  info.critical = critical.toBool(false);
  info.releaseNotes = notes.toString();
  info.macos = macos.toString();
  info.source = UpdateSource::direct;
  return info;
}

QCoro::Task<std::optional<UpdateInfo>> UpdateService::checkForUpdate() {
  QPointer<UpdateService> self(this);
  const std::optional<UpdateInfo> store = co_await checkAppStore();
  if (store) co_return store;
  if (!self) co_return std::nullopt;  // the owner went away during the store lookup
  co_return co_await self->checkTenantServer();
}

QCoro::Task<std::optional<UpdateInfo>> UpdateService::checkAppStore() {
  // Everything needed from the service is copied here, since it may be gone when the wait below
  // ends. After that only locals are used.
  const QString bundleId = options_.bundleId;
  const QUrl lookup = options_.storeLookupUrl;
  const QString local = localVersion();
  const int timeoutMs = options_.checkTimeoutMs;
  if (bundleId.isEmpty() || !isHttps(lookup)) {
    log(QStringLiteral("App Store lookup not configured"));
    co_return std::nullopt;
  }
  QUrl url = lookup;
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("country"), QStringLiteral("us"));
  query.addQueryItem(QStringLiteral("bundleId"), bundleId);
  // setQuery replaces any query that the configured lookup address already had.
  url.setQuery(query);
  // The request's own time limit: its waiter is resumed by the answer, the limit or the end
  // of the program, never left waiting on a wake-up that no event loop delivers.
  const HttpResponse response = co_await ApiClient::getPublic(url, timeoutMs);
  if (response.timedOut) {
    log(QStringLiteral("Error: the store lookup timed out"));
    co_return std::nullopt;
  }
  if (response.failed() || response.status != 200) co_return std::nullopt;
  const QJsonValue results = QJsonDocument::fromJson(response.body).object().value(QLatin1String("results"));
  // Only the first result is considered; an empty or missing list becomes a null value and is
  // caught by the next test.
  const QJsonValue first = results.toArray().isEmpty() ? QJsonValue() : results.toArray().at(0);
  if (!first.isObject()) {
    log(QStringLiteral("App Store lookup returned no app"));
    co_return std::nullopt;
  }
  const QJsonObject app = first.toObject();
  const QString version = app.value(QLatin1String("version")).toString();
  const QString page = app.value(QLatin1String("trackViewUrl")).toString();
  if (version.isEmpty() || !isNewer(version, local) || page.isEmpty()) co_return std::nullopt;
  UpdateInfo info;
  info.version = version;
  info.releaseNotes = app.value(QLatin1String("releaseNotes")).toString();
  info.trackViewUrl = page;
  info.source = UpdateSource::appStore;
  co_return info;
}

QCoro::Task<std::optional<UpdateInfo>> UpdateService::checkTenantServer() {
  const QString local = localVersion();
  const int timeoutMs = options_.checkTimeoutMs;
  QString host = platform::Preferences::instance().getString(QStringLiteral("sip_domain"));
  if (host.isEmpty()) {
    log(QStringLiteral("sip_domain not found in prefs — skipping"));
    co_return std::nullopt;
  }
  host.remove(QStringLiteral("wss://")).remove(QStringLiteral("ws://")).remove(QStringLiteral(":7443"));
  const auto url = tenantUrl(host, QStringLiteral("/desktop/version"));
  if (!url) {
    log(QStringLiteral("Error: %1").arg(invalidTenantHostMessage(host)));
    co_return std::nullopt;
  }
  const HttpResponse response = co_await ApiClient::get(*url, timeoutMs);
  if (response.timedOut) {
    log(QStringLiteral("Error: no answer within %1 s").arg(timeoutMs / 1000));
    co_return std::nullopt;
  }
  if (response.failed()) {
    log(QStringLiteral("Error: %1").arg(response.error));
    co_return std::nullopt;
  }
  // A 302 is let through as well and its body parsed like that of a 200; a body that is not a JSON
  // object ends as a logged error and no update.
  if (response.status != 200 && response.status != 302) co_return std::nullopt;
  QString error;
  const auto info = parseTenantAnswer(response.body, local, &error);
  // No text here means a valid answer without a newer version, which is not logged.
  if (!error.isEmpty()) log(QStringLiteral("Error: %1").arg(error));
  co_return info;
}

QCoro::Task<std::optional<QString>> UpdateService::downloadUpdate(QString address,
                                                                   std::function<void(double)> onProgress) {
  if (address.isEmpty()) co_return std::nullopt;
  const QUrl url(address);
  if (!isHttps(url)) {
    log(QStringLiteral("Download refused: the installer address is not https"));
    co_return std::nullopt;
  }
  const QString keyFile = publicKeyFile();
  if (!canInstallDirectly()) {
    log(QStringLiteral("Download refused: no signature key for installers is configured (%1)").arg(kPublicKeyEnv));
    co_return std::nullopt;
  }
  const int timeoutMs = options_.downloadTimeoutMs;
  const int signatureTimeoutMs = options_.checkTimeoutMs;
  QPointer<UpdateService> self(this);
  // This happens before the new download has succeeded, so after a failure the earlier installer
  // is gone as well.
  removeDownloadFolder();  // a new download replaces the earlier one

  // The folder deletes itself when this coroutine ends, so each early return below also removes
  // the partial or rejected files.
  QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tesmo-update-XXXXXX"));  // created 0700
  if (!folder.isValid()) {
    log(QStringLiteral("Download error: no private temporary folder: %1").arg(folder.errorString()));
    co_return std::nullopt;
  }
  const QString path = folder.filePath(installerFileName(url));
  auto file = std::make_unique<QFile>(path);
  if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
      !file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    log(QStringLiteral("Download error: cannot create the installer file"));
    co_return std::nullopt;
  }

  const Fetched installer = co_await getFollowing(url, file.get(), nullptr, 0, timeoutMs);
  // Closing writes out buffered bytes; verifySignature opens the file by its path and must see all
  // of it.
  file->close();
  if (!installer.error.isEmpty()) {
    log(QStringLiteral("Download error: %1").arg(installer.error));
    co_return std::nullopt;
  }
  if (installer.status != 200) {
    log(QStringLiteral("Download failed: HTTP %1").arg(installer.status));
    co_return std::nullopt;
  }
  // getOnce does not store an HTML body, so the installer file is empty in this case despite the
  // status 200.
  if (installer.isHtml()) {
    log(QStringLiteral("Download returned HTML — URL is wrong or file not found"));
    co_return std::nullopt;
  }

  QByteArray signature;
  const Fetched sig =
      co_await getFollowing(signatureUrlFor(url), nullptr, &signature, kMaxSignatureBytes, signatureTimeoutMs);
  if (!sig.error.isEmpty() || sig.status != 200 || sig.isHtml() || signature.isEmpty()) {
    log(QStringLiteral("Installer not verified: no signature (%1)")
            .arg(sig.error.isEmpty() ? QStringLiteral("HTTP %1").arg(sig.status) : sig.error));
    co_return std::nullopt;
  }
  QString reason;
  // Uses the key path copied at the start, as the service may no longer exist here.
  if (!verifySignature(path, signature, keyFile, &reason)) {
    log(QStringLiteral("Installer not verified: %1; the file was deleted").arg(reason));
    co_return std::nullopt;
  }
  // The signature stays beside the installer so that installerVerified can repeat the check later
  // without the network.
  if (!writePrivateFile(path + QStringLiteral(".sig"), signature)) {
    log(QStringLiteral("Download error: cannot keep the signature beside the installer"));
    co_return std::nullopt;
  }
  if (!self) co_return std::nullopt;  // the owner has gone; the folder goes with it
  // Ownership passes from the local folder object to downloadFolder_: from here on
  // removeDownloadFolder does the deleting. onProgress hears 1.0 only after this point, once the
  // file is verified.
  folder.setAutoRemove(false);
  self->downloadFolder_ = folder.path();
  if (onProgress) onProgress(1.0);
  co_return path;
}

// Reads key, signature and installer afresh on each call, so the result reflects what is on disk
// now. A missing or empty .sig file counts as not verified.
bool UpdateService::installerVerified(const QString& path) {
  QString reason;
  QFile sigFile(path + QStringLiteral(".sig"));
  const QByteArray signature = sigFile.open(QIODevice::ReadOnly) ? sigFile.read(kMaxSignatureBytes) : QByteArray();
  if (!canInstallDirectly() || signature.isEmpty() || !verifySignature(path, signature, publicKeyFile(), &reason)) {
    log(QStringLiteral("Installer not opened: its signature could not be verified%1")
            .arg(reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason)));
    return false;
  }
  return true;
}

// True does not mean that the installer is open: it is also returned while LeaveGuard holds the
// callback back. The callback then does the opening, provided the service still exists.
bool UpdateService::launchInstaller(const QString& path) {
  if (!installerVerified(path)) return false;
  // The program ends with the installer: unsaved input in other windows is asked about first.
  QPointer<UpdateService> self(this);
  if (!LeaveGuard::check([self, path] {
        if (self) self->openInstaller(path);
      })) {
    log(QStringLiteral("Installer waits until the unsaved input of other windows is let go"));
    return true;
  }
  return openInstaller(path);
}

bool UpdateService::openInstaller(const QString& path) {
  // Checked again: the file may have changed while the user was asked.
  if (!installerVerified(path)) return false;
  const QUrl target = QUrl::fromLocalFile(path);
  // A configured openUrl takes the place of the desktop service, and its result is treated the
  // same way.
  const bool opened = options_.openUrl ? options_.openUrl(target) : QDesktopServices::openUrl(target);
  if (!opened) {
    log(QStringLiteral("Installer could not be opened; the program keeps running"));
    return false;
  }
  // Must be set before quitting: the destructor reads it and would otherwise delete the folder
  // while the desktop is still opening the installer.
  launched_ = true;
  if (options_.quit) {
    options_.quit();
  } else {
    // Quitting from the event loop lets this call return true to its caller first.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  }
  return true;
}

// checkAppStore accepts any non-empty page address, so the https rule is enforced here, before
// anything is opened.
bool UpdateService::openStoreUpdate(const UpdateInfo& info) {
  const QUrl page(info.trackViewUrl);
  if (info.trackViewUrl.isEmpty() || !isHttps(page)) return false;
  return options_.openUrl ? options_.openUrl(page) : QDesktopServices::openUrl(page);
}

// parseTenantAnswer checks only that this address is a non-empty string; the https rule is applied
// here.
bool UpdateService::openDownloadPage(const UpdateInfo& info) {
  const QUrl page(info.macos);
  if (info.macos.isEmpty() || !isHttps(page)) {
    if (!info.macos.isEmpty()) log(QStringLiteral("Download page not opened: the address is not https"));
    return false;
  }
  return options_.openUrl ? options_.openUrl(page) : QDesktopServices::openUrl(page);
}

// Succeeds only if the whole file matches the signature under the PEM public key. Any obstacle,
// from an unreadable key to a missing library, gives false, with the cause in reason when the
// caller passed one.
bool UpdateService::verifySignature(const QString& filePath, const QByteArray& signature, const QString& keyPath,
                                    QString* reason) {
  auto fail = [reason](const QString& text) {
    if (reason) *reason = text;
    return false;
  };
  QFile keyFile(keyPath);
  if (keyPath.isEmpty() || !keyFile.open(QIODevice::ReadOnly)) return fail(QStringLiteral("the public key cannot be read"));
  const platform::LibCrypto* crypto = platform::libCrypto();
  if (!crypto) return fail(QStringLiteral("the cryptography library cannot be loaded"));
  const QByteArray pem = keyFile.readAll();
  // The memory BIO reads pem in place without copying it, so pem has to outlive bio; being
  // declared first, it is destroyed last.
  std::unique_ptr<BIO, decltype(crypto->BIO_free)> bio(crypto->BIO_new_mem_buf(pem.constData(), int(pem.size())),
                                                       crypto->BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(crypto->EVP_PKEY_free)> key(
      bio ? crypto->PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, crypto->EVP_PKEY_free);
  if (!key) return fail(QStringLiteral("the public key is not a PEM public key"));
  QFile file(filePath);
  if (!file.open(QIODevice::ReadOnly)) return fail(QStringLiteral("the installer cannot be read"));
  std::unique_ptr<EVP_MD_CTX, decltype(crypto->EVP_MD_CTX_free)> ctx(crypto->EVP_MD_CTX_new(), crypto->EVP_MD_CTX_free);
  const int type = crypto->EVP_PKEY_get_base_id(key.get());
  // Ed25519 and Ed448 take the whole message in one call and allow no separate digest, hence the
  // null digest below. Other key types use SHA-256 and can be fed piece by piece.
  const bool oneShot = type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448;
  if (!ctx ||
      crypto->EVP_DigestVerifyInit(ctx.get(), nullptr, oneShot ? nullptr : crypto->EVP_sha256(), nullptr, key.get()) != 1) {
    return fail(QStringLiteral("unsupported key"));
  }
  const auto* sig = reinterpret_cast<const unsigned char*>(signature.constData());
  int verdict = 0;
  if (oneShot) {
    const QByteArray data = file.readAll();
    verdict = crypto->EVP_DigestVerify(ctx.get(), sig, std::size_t(signature.size()),
                                       reinterpret_cast<const unsigned char*>(data.constData()), std::size_t(data.size()));
  } else {
    while (!file.atEnd()) {
      // Pieces of 65536 bytes keep memory use small: a file of 150000 bytes is read as 65536,
      // 65536 and 18928.
      const QByteArray chunk = file.read(1 << 16);
      if (chunk.isEmpty() && file.error() != QFile::NoError) return fail(QStringLiteral("the installer cannot be read"));
      if (crypto->EVP_DigestVerifyUpdate(ctx.get(), chunk.constData(), std::size_t(chunk.size())) != 1) {
        return fail(QStringLiteral("verification failed"));
      }
    }
    verdict = crypto->EVP_DigestVerifyFinal(ctx.get(), sig, std::size_t(signature.size()));
  }
  // OpenSSL returns 1 for a match, 0 for a mismatch and possibly a negative value for other
  // errors, so a test for non-zero would accept failures.
  if (verdict != 1) return fail(QStringLiteral("the signature does not match the release key"));
  return true;
}

// Only prepares the timer; no check runs before start().
UpdateCheckTimer::UpdateCheckTimer(Check check, OnUpdate onUpdate, QObject* parent,
                                   std::chrono::milliseconds interval)
    : QObject(parent), check_(std::move(check)), onUpdate_(std::move(onUpdate)) {
  timer_.setInterval(interval);
  connect(&timer_, &QTimer::timeout, this, &UpdateCheckTimer::runCheck);
}

// The timer first fires after a full interval, so one check is run right away.
void UpdateCheckTimer::start() {
  timer_.start();
  runCheck();
}

// Ends the repetition only; a check already under way still reports its result.
void UpdateCheckTimer::stop() { timer_.stop(); }

void UpdateCheckTimer::runCheck() {
  if (!check_) return;
  // With this object as context, a result that arrives after its destruction is dropped. The
  // callback runs for each check that finds an update, so the same version can be reported
  // repeatedly.
  QCoro::connect(check_(), this, [this](std::optional<UpdateInfo> info) {
    if (info && onUpdate_) onUpdate_(*info);
  });
}

}  // namespace tesmo
