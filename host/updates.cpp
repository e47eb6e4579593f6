/*
 * Checks an update server, downloads a signed package and installs it when the program exits.
 * Updater::check fills the address placeholders and fetches a JSON manifest over curl with
 * httpGet. It picks the entry for this target and arch and compares versions; a newer one is
 * stored in UpdatesState as found. download fetches that package, verifies its signature, stores
 * the bytes as downloaded and emits progress and ready events. installAtExit takes the bytes,
 * verifies them again, and either replaces the AppImage in place or hands a .deb or .rpm from a
 * private temporary folder to pkexec. UpdatesState guards the found and downloaded records with
 * separate mutexes.
 */
#include "host/updates.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/minisign.h"
// Last: maps the curl names used below onto the table loaded at run time.
#include "core/base/curl_calls.h"

extern char** environ;

namespace orvelle::host {
namespace {

using json::Json;

#ifndef ORVELLE_UPDATE_ADDRESS
#define ORVELLE_UPDATE_ADDRESS ""
#endif
#ifndef ORVELLE_UPDATE_KEY
#define ORVELLE_UPDATE_KEY ""
#endif

// The search resumes after the inserted text, so a replacement containing the pattern is not
// replaced again.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Compares ASCII letters without case, so a header name in any case matches.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

struct HttpAnswer {
    std::string statusLine;  // "404 Not Found"
    long status = 0;
    std::string body;
};

// total is the length the current response announced, empty when it gave none or an unreadable
// one. progress receives the body size so far together with it.
struct Transfer {
    HttpAnswer answer;
    std::optional<std::uint64_t> total;
    std::function<void(std::uint64_t, std::optional<std::uint64_t>)> progress;
};

// Called once per header line, line end included. Returning the full size tells curl the header
// was accepted.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (startsWith(line, "HTTP/")) {
        // A new response (after a redirect) starts over.
        std::size_t space = line.find(' ');
        // A status line without a space gives an empty text, which is later filled from the
        // numeric status.
        transfer.answer.statusLine = space == std::string_view::npos ? std::string() : std::string(line.substr(space + 1));
        transfer.total.reset();
    } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos &&
                                                  equalsIgnoringCase(line.substr(0, colon), "content-length")) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        std::uint64_t length = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
        // The value must be all digits: "12x" or "12 3" clears total instead of reporting a wrong
        // size.
        bool digitsOnly = !value.empty() && error == std::errc() && end == value.data() + value.size();
        if (digitsOnly) transfer.total = length;
        else transfer.total.reset();
    }
    return size * count;
}

// The whole body accumulates in memory, and progress is reported after every chunk.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.answer.body.append(data, size * count);
    if (transfer.progress) transfer.progress(transfer.answer.body.size(), transfer.total);
    return size * count;
}

// Only HTTPS reaches the update server, redirects included; the tests' server
// on this computer is the one exception, and only when the caller allows it.
Result<HttpAnswer> httpGet(const std::string& address, bool allowLoopbackHttp, const char* accept,
                           std::function<void(std::uint64_t, std::optional<std::uint64_t>)> progress = {}) {
    // Loopback is recognised only by this exact prefix with a port, and only when the caller
    // allows it.
    bool loopback = allowLoopbackHttp && startsWith(address, "http://127.0.0.1:");
    if (!startsWith(address, "https://") && !loopback) return fail("The update address must use https.");
    if (auto started = curl::start(); !started) return fail(started.error());
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return fail("The network library couldn’t start.");
    Transfer transfer;
    transfer.progress = std::move(progress);
    char errorText[CURL_ERROR_SIZE] = {};
    curl_slist* headers = curl_slist_append(nullptr, (std::string("Accept: ") + accept).c_str());
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(headers, curl_slist_free_all);
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    // The first request and every redirect are held to the same single protocol.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, loopback ? "http" : "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, loopback ? "http" : "https");
    // At most 5 redirects are followed; the status and status line come from the last response.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Orvelle");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // A stalled download gives up instead of hanging a background task forever.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    // NOSIGNAL keeps curl from using signals for its timeouts.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    CURLcode code = curl_easy_perform(c);
    // The error buffer holds curl's detailed message when it wrote one; otherwise the generic text
    // for the code is used.
    if (code != CURLE_OK) return fail(errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code)));
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.answer.status);
    // The status line is empty when no HTTP line arrived, and the number is used instead.
    if (transfer.answer.statusLine.empty()) transfer.answer.statusLine = std::to_string(transfer.answer.status);
    return std::move(transfer.answer);
}

// nullopt unless object is an object holding name as a string.
std::optional<std::string> textMember(const Json& object, const char* name) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// O_TRUNC overwrites a leftover from an earlier try, and O_NOFOLLOW refuses to write through a
// link at that path. The data is fsynced before success, so a later rename installs bytes already
// on disk.
Status writeAll(const std::string& path, std::string_view bytes, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return fail(std::string("The update couldn’t be written: ") + std::strerror(errno) + ".");
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int saved = errno;
            ::close(fd);
            return fail(std::string("The update couldn’t be written: ") + std::strerror(saved) + ".");
        }
        done += static_cast<std::size_t>(n);
    }
    bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) return fail("The update couldn’t be written to the disk.");
    return ok();
}

// Runs the program directly with no shell and waits for it, retrying waitpid on EINTR. Any other
// waitpid error ends the wait as a failure.
Status runProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (int error = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ); error != 0)
        return fail("Couldn’t start " + argv[0] + ": " + std::strerror(error) + ".");
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return fail("The installer couldn’t be followed.");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ok();
    // pkexec answers 126 when the administrator password was not given.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 126 && argv[0] == "pkexec")
        return fail("The administrator password wasn’t given.");
    if (WIFEXITED(status)) return fail("The installer ended with status " + std::to_string(WEXITSTATUS(status)) + ".");
    return fail("The installer was stopped.");
}

// Starts a new copy from the path the running executable came from, without waiting for it. When
// that file was replaced, the link text ends in " (deleted)", which is cut off so the new file at
// that path starts.
Status relaunchThisProgram() {
    std::error_code error;
    std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error) return fail("The new version couldn’t be found.");
    // The package replaced the file we run from.
    constexpr std::string_view DELETED = " (deleted)";
    if (self.size() > DELETED.size() && self.compare(self.size() - DELETED.size(), DELETED.size(), DELETED) == 0)
        self.resize(self.size() - DELETED.size());
    char* args[] = {self.data(), nullptr};
    pid_t pid = 0;
    if (int failed = ::posix_spawn(&pid, self.c_str(), nullptr, nullptr, args, environ); failed != 0)
        return fail("The new version couldn’t be started.");
    return ok();
}

}  // namespace

// Address and key come from build defines; when these are not set, both stay empty and check
// refuses to run.
UpdaterConfig UpdaterConfig::fromBuild() {
    UpdaterConfig config;
    config.address = ORVELLE_UPDATE_ADDRESS;
    config.publicKey = ORVELLE_UPDATE_KEY;
    config.version = std::string(APP_VERSION);
    return config;
}

InstallTools InstallTools::forThisProcess(const HostPaths& paths) {
    InstallTools tools;
    tools.runAndWait = runProgram;
    tools.relaunch = relaunchThisProgram;
    // A set, non-empty APPIMAGE variable selects the in-place install.
    if (const char* image = std::getenv("APPIMAGE"); image && *image) tools.appImage = image;
    tools.tempFolder = paths.tempFolder.empty() ? "/tmp" : paths.tempFolder;
    return tools;
}

Json updateRecord(const UpdateInfo& update, bool ready) {
    Json record = Json::object();
    record["version"] = update.version;
    record["current"] = update.current;
    record["notes"] = update.notes ? Json(*update.notes) : Json(nullptr);
    record["ready"] = ready;
    return record;
}

// Drops a leading v and anything from the first + or -, splits at dots and compares part by part.
// Missing parts count as 0; numeric parts compare as numbers, others as text. Example: 1.10.0 is
// newer than v1.9, and 1.2 equals 1.2.0-beta, so neither is newer than the other.
bool isNewerVersion(std::string_view offered, std::string_view current) {
    auto parts = [](std::string_view v) {
        std::vector<std::string_view> out;
        if (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
        // Build metadata and pre-release tags do not order releases here.
        v = v.substr(0, v.find_first_of("+-"));
        std::size_t start = 0;
        while (start <= v.size()) {
            std::size_t dot = v.find('.', start);
            if (dot == std::string_view::npos) dot = v.size();
            out.push_back(v.substr(start, dot - start));
            start = dot + 1;
        }
        return out;
    };
    auto a = parts(offered), b = parts(current);
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        std::string_view x = i < a.size() ? a[i] : "0", y = i < b.size() ? b[i] : "0";
        std::uint64_t nx = 0, ny = 0;
        auto rx = std::from_chars(x.data(), x.data() + x.size(), nx);
        auto ry = std::from_chars(y.data(), y.data() + y.size(), ny);
        // Both parts must be fully numeric to compare as numbers; "3a" or an empty part falls back
        // to text comparison.
        bool numbers = rx.ec == std::errc() && rx.ptr == x.data() + x.size() && ry.ec == std::errc() &&
                       ry.ptr == y.data() + y.size();
        if (numbers) {
            if (nx != ny) return nx > ny;
        } else if (x != y) {
            return x > y;
        }
    }
    return false;
}

// version and notes come from the top level. url and signature come from platforms[platformKey]
// when a platforms object exists, otherwise from the top level. A platforms object without this
// key leaves url missing, so the call fails.
Result<UpdateInfo> readManifest(std::string_view text, std::string_view platformKey, std::string_view current) {
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return fail("The update server’s answer can’t be read.");
    const Json& manifest = *parsed;
    UpdateInfo update;
    auto version = textMember(manifest, "version");
    if (!version || version->empty()) return fail("The update server’s answer names no version.");
    update.version = *version;
    update.current = std::string(current);
    update.notes = textMember(manifest, "notes");
    const Json* source = &manifest;
    if (auto platforms = manifest.find("platforms"); platforms != manifest.end() && platforms->is_object()) {
        auto entry = platforms->find(std::string(platformKey));
        // A static empty object stands in for the missing entry, so source can stay a pointer.
        static const Json none = Json::object();
        source = entry != platforms->end() ? &*entry : &none;
    }
    auto url = textMember(*source, "url");
    if (!url || url->empty()) return fail("the `url` field was not set on the updater response");
    auto signature = textMember(*source, "signature");
    if (!signature || signature->empty()) return fail("the `signature` field was not set on the updater response");
    update.url = *url;
    update.signature = *signature;
    return update;
}

// Each placeholder is replaced in both plain and percent-encoded brace form. Example: {{target}}
// and %7B%7Btarget%7D%7D both become config.target.
std::string fillUpdateAddress(const UpdaterConfig& config) {
    std::string address = config.address;
    const std::pair<const char*, const std::string*> fields[] = {{"target", &config.target},
                                                                  {"arch", &config.arch},
                                                                  {"current_version", &config.version},
                                                                  {"bundle_type", &config.bundleType}};
    for (const auto& [name, value] : fields) {
        address = replaceAll(address, std::string("{{") + name + "}}", *value);
        address = replaceAll(address, std::string("%7B%7B") + name + "%7D%7D", *value);
    }
    return address;
}

// Only the first caller gets true; the atomic exchange makes every later automatic check return
// null at once.
bool UpdatesState::claimAutomaticCheck() { return !automaticChecked_.exchange(true); }

std::optional<UpdateInfo> UpdatesState::found() const {
    std::lock_guard hold(foundMutex_);
    return found_;
}

void UpdatesState::setFound(UpdateInfo update) {
    std::lock_guard hold(foundMutex_);
    found_ = std::move(update);
}

std::optional<UpdateInfo> UpdatesState::downloadedUpdate() const {
    std::lock_guard hold(downloadedMutex_);
    if (!downloaded_) return std::nullopt;
    return downloaded_->update;
}

void UpdatesState::setDownloaded(Downloaded downloaded) {
    std::lock_guard hold(downloadedMutex_);
    downloaded_ = std::move(downloaded);
}

// Moves the package out, so one downloaded update is installed at most once.
std::optional<UpdatesState::Downloaded> UpdatesState::takeDownloaded() {
    std::lock_guard hold(downloadedMutex_);
    auto out = std::move(downloaded_);
    downloaded_.reset();
    return out;
}

Updater::Updater(UpdaterConfig config, UpdatesState& state, WindowAdapter& events, const HostPaths& paths,
                 InstallTools tools)
    : config_(std::move(config)), state_(state), events_(events), paths_(paths), tools_(std::move(tools)) {}

// A downloaded update waiting to install is reported as ready without asking the server again. A
// null result means nothing newer, or an automatic check already claimed.
Result<Json> Updater::check(bool automatic) {
    if (automatic && !state_.claimAutomaticCheck()) return Json(nullptr);
    if (auto waiting = state_.downloadedUpdate()) return updateRecord(*waiting, true);
    if (config_.address.empty() || config_.publicKey.empty())
        return fail("This copy of Orvelle was built without an update server.");
    auto answer = httpGet(fillUpdateAddress(config_), config_.allowLoopbackHttp, "application/json");
    if (!answer) return fail(answer.error());
    if (answer->status < 200 || answer->status > 299)
        return fail("Update check failed with status: " + answer->statusLine);
    // The platform key is target and arch joined by a hyphen.
    auto update = readManifest(answer->body, config_.target + "-" + config_.arch, config_.version);
    if (!update) return fail(update.error());
    if (!isNewerVersion(update->version, config_.version)) return Json(nullptr);
    state_.setFound(*update);
    return updateRecord(*update, false);
}

Status Updater::download() {
    auto update = state_.found();
    if (!update) return fail("No update was found.");
    // Each body chunk emits a progress event carrying the bytes so far and the announced total, or
    // null.
    auto answer = httpGet(update->url, config_.allowLoopbackHttp, "application/octet-stream",
                          [this](std::uint64_t got, std::optional<std::uint64_t> total) {
                              Json progress = Json::object();
                              progress["got"] = got;
                              progress["total"] = total ? Json(*total) : Json(nullptr);
                              events_.emit(UPDATE_PROGRESS_EVENT, progress);
                          });
    if (!answer) return fail(answer.error());
    if (answer->status < 200 || answer->status > 299)
        return fail("Download request failed with status: " + answer->statusLine);
    // The signature is checked before the package is kept; a failed check is returned as it came.
    if (auto verified = verifyPackageSignature(answer->body, update->signature, config_.publicKey); !verified)
        return verified;
    state_.setDownloaded({*update, std::move(answer->body)});
    events_.emit(UPDATE_READY_EVENT, updateRecord(*update, true));
    return ok();
}

// The signature is checked again, against the kept bytes, before they are written anywhere.
Status Updater::install(const UpdatesState::Downloaded& downloaded) {
    const std::string& package = downloaded.package;
    if (auto verified = verifyPackageSignature(package, downloaded.update.signature, config_.publicKey); !verified)
        return verified;
    if (!tools_.appImage.empty()) {
        // The new image is written beside the old one and renamed over it, so
        // an interrupted install leaves the old program whole.
        std::string next = tools_.appImage + ".update";
        if (auto written = writeAll(next, package, 0700); !written) return written;
        // The file is written at 0700, then made 0755 and renamed; if either step fails, the
        // partial file is removed.
        if (::chmod(next.c_str(), 0755) != 0 || ::rename(next.c_str(), tools_.appImage.c_str()) != 0) {
            ::unlink(next.c_str());
            return fail(std::string("The update couldn’t replace the program: ") + std::strerror(errno) + ".");
        }
        return ok();
    }
    std::vector<std::string> tool;
    std::string extension;
    // The installer is chosen from the package's first bytes: an ar archive header goes to dpkg,
    // the other four-byte prefix to rpm, both through pkexec.
    if (startsWith(package, "!<arch>\n")) {
        tool = {"pkexec", "dpkg", "-i"};
        extension = ".deb";
    } else if (startsWith(package, "\xED\xAB\xEE\xDB")) {
        tool = {"pkexec", "rpm", "-U"};
        extension = ".rpm";
    } else {
        return fail("The update isn’t a package this computer can install.");
    }

    // A folder only this user can read, so nobody swaps the package between
    // the check and the installer reading it.
    std::string pattern = tools_.tempFolder + "/orvelle-update-XXXXXX";
    if (!::mkdtemp(pattern.data())) return fail(std::string("The update couldn’t be unpacked: ") + std::strerror(errno) + ".");
    // The file name carries the version and the extension the installer expects.
    std::string file = pattern + "/orvelle-" + downloaded.update.version + extension;
    Status result = writeAll(file, package, 0600);
    // The file and folder are removed whether writing or installing succeeded or not, and the
    // first failure is returned.
    if (result) {
        tool.push_back(file);
        result = tools_.runAndWait(tool);
    }
    ::unlink(file.c_str());
    ::rmdir(pattern.c_str());
    return result;
}

// Returns true only when the install succeeded and a relaunch was started. A failed install writes
// its version and reason to a config file for takeFailure to read.
bool Updater::installAtExit() {
    auto downloaded = state_.takeDownloaded();
    if (!downloaded) return false;
    Status installed = install(*downloaded);
    if (!installed) {
        (void)writeConfigFile(paths_, UPDATE_FAILED_FILE, downloaded->update.version + " (" + installed.error() + ")");
        return false;
    }
    // Without a relaunch tool, a successful install returns false.
    return tools_.relaunch && tools_.relaunch();
}

// Reads the failure note and removes it, so each failure is handed out once.
std::optional<std::string> Updater::takeFailure() {
    auto text = readConfigFile(paths_, UPDATE_FAILED_FILE);
    if (!text) return std::nullopt;
    (void)removeConfigFile(paths_, UPDATE_FAILED_FILE);
    return text;
}

}  // namespace orvelle::host
