// The window-system check: the platform plugin with its libraries, then its server.
#include "src/forms/uiWindowSystem.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QString>
#include <QStringList>

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace plu::forms {
namespace {

// A server gets this long to accept a connection and send its first reply.
constexpr std::chrono::milliseconds kServerBound{2000};

using Clock = std::chrono::steady_clock;

std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const std::size_t at = text.find(separator);
    if (at != 0) parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return parts;
}

class Fd {
public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }

private:
  int fd_;
};

int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, remainingMs(deadline));
    if (ready > 0) return (p.revents & events) != 0;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// Connects, sends Hello and waits for the first byte of the reply, all within the bound. A
// server that accepts and never replies is no server.
bool serverAnswers(const sockaddr* address, socklen_t length, std::span<const uint8_t> hello,
                   Clock::time_point deadline) {
  Fd fd(::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  if (::connect(fd.get(), address, length) != 0) {
    if (errno != EINPROGRESS || !waitFor(fd.get(), POLLOUT, deadline)) return false;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
      return false;
  }
  if (::send(fd.get(), hello.data(), hello.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(hello.size()))
    return false;
  if (!waitFor(fd.get(), POLLIN, deadline)) return false;
  uint8_t first = 0;
  return ::recv(fd.get(), &first, 1, 0) == 1;
}

bool unixServerAnswers(std::string_view path, bool abstract, std::span<const uint8_t> hello,
                       Clock::time_point deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                             path.size() + (abstract ? 0 : 1));
  return serverAnswers(reinterpret_cast<const sockaddr*>(&address), length, hello, deadline);
}

bool tcpServerAnswers(const std::string& host, int port, std::span<const uint8_t> hello,
                      Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool answers = false;
  for (const addrinfo* a = found; a && !answers; a = a->ai_next)
    answers = serverAnswers(a->ai_addr, a->ai_addrlen, hello, deadline);
  ::freeaddrinfo(found);
  return answers;
}

// The X connection set-up, least significant byte first, protocol 11.0, no authorisation: any
// server answers it, if only to refuse.
constexpr std::array<uint8_t, 12> kXHello{'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The X client library's own connection, for a server that answered: it brings the
// authorisation the server may ask for.
bool xClientConnects(const std::string& display) {
  void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!xcb) return false;
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  const auto connect = reinterpret_cast<Connect>(::dlsym(xcb, "xcb_connect"));
  const auto has_error = reinterpret_cast<HasError>(::dlsym(xcb, "xcb_connection_has_error"));
  const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(xcb, "xcb_disconnect"));
  bool ok = false;
  if (connect && has_error && disconnect) {
    void* connection = connect(display.c_str(), nullptr);
    ok = connection && has_error(connection) == 0;
    if (connection) disconnect(connection);
  }
  ::dlclose(xcb);
  return ok;
}

// DISPLAY as the X client library reads it: "[host]:n[.screen]"; no host (or "unix") is the
// local socket, abstract first, then the file; a host is TCP port 6000 + n.
bool xServerAnswers(Clock::time_point deadline) {
  const std::string display(env("DISPLAY"));
  const std::size_t colon = display.rfind(':');
  if (display.empty() || colon == std::string::npos) return false;
  const std::string host = display.substr(0, colon);
  std::string_view number = std::string_view(display).substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos ||
      number.size() > 5)
    return false;
  bool answers = false;
  if (!host.empty() && host.front() == '/') {
    answers = unixServerAnswers(host, false, kXHello, deadline);
  } else if (host.empty() || host == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + std::string(number);
    answers = unixServerAnswers(path, true, kXHello, deadline) ||
              unixServerAnswers(path, false, kXHello, deadline);
  } else {
    answers = tcpServerAnswers(host, 6000 + std::stoi(std::string(number)), kXHello, deadline);
  }
  return answers && xClientConnects(display);
}

// wl_display.sync with a new callback 2: a compositor answers with the callback's "done".
constexpr std::array<uint8_t, 12> kWaylandHello{1, 0, 0, 0, 0, 0, 12, 0, 2, 0, 0, 0};

bool waylandServerAnswers(Clock::time_point deadline) {
  if (!env("WAYLAND_SOCKET").empty()) return true; // a connection handed in, not to be spent
  std::string_view name = env("WAYLAND_DISPLAY");
  if (name.empty()) name = "wayland-0";
  std::filesystem::path path(name);
  if (!path.is_absolute()) {
    const std::string_view runtime = env("XDG_RUNTIME_DIR");
    if (runtime.empty()) return false;
    path = std::filesystem::path(runtime) / path;
  }
  return unixServerAnswers(path.string(), false, kWaylandHello, deadline);
}

// "key=value" of a platform's arguments ("linuxfb:fb=/dev/fb1:size=800x600").
std::string argument(std::string_view platform, std::string_view key) {
  const std::vector<std::string_view> parts = split(platform, ':');
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].starts_with(key) && parts[i].substr(key.size()).starts_with('='))
      return std::string(parts[i].substr(key.size() + 1));
  }
  return {};
}

bool framebufferWorks(const std::string& device) {
  Fd fd(::open(device.c_str(), O_RDWR | O_CLOEXEC));
  fb_var_screeninfo info{};
  return fd.get() >= 0 && ::ioctl(fd.get(), FBIOGET_VSCREENINFO, &info) == 0;
}

// A graphics card the kernel drives; without one EGL and Vulkan have nothing to draw on.
bool graphicsCardPresent() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (!entry.path().filename().string().starts_with("card")) continue;
    Fd fd(::open(entry.path().c_str(), O_RDWR | O_CLOEXEC));
    if (fd.get() >= 0) return true;
  }
  return false;
}

bool serverWorks(std::string_view platform, std::string_view name) {
  const Clock::time_point deadline = Clock::now() + kServerBound;
  if (name == "xcb") return xServerAnswers(deadline);
  if (name.starts_with("wayland")) return waylandServerAnswers(deadline);
  if (name == "linuxfb") {
    const char* drm = std::getenv("QT_QPA_FB_DRM");
    if (drm && std::atoi(drm) != 0) return graphicsCardPresent();
    const std::string device = argument(platform, "fb");
    return framebufferWorks(device.empty() ? "/dev/fb0" : device);
  }
  if (name == "eglfs" || name == "minimalegl" || name == "vkkhrdisplay")
    return graphicsCardPresent();
  return true; // offscreen, minimal, vnc: nothing outside the process to reach
}

// The folders Qt looks for platform plugins in.
QStringList pluginFolders() {
  QStringList folders;
  if (const QString own = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !own.isEmpty())
    folders << own;
  for (const QString& path : qEnvironmentVariable("QT_PLUGIN_PATH").split(':', Qt::SkipEmptyParts))
    folders << path + "/platforms";
  folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms";
  return folders;
}

// A plugin that names the platform among its keys and loads with all its libraries.
bool pluginLoads(std::string_view name) {
  const QString wanted = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  for (const QString& folder : pluginFolders()) {
    const QDir dir(folder);
    for (const QString& file : dir.entryList({"*.so"}, QDir::Files)) {
      const QString path = dir.filePath(file);
      const QJsonArray keys =
          QPluginLoader(path).metaData().value("MetaData").toObject().value("Keys").toArray();
      bool named = false;
      for (const auto& key : keys)
        named = named || key.toString().compare(wanted, Qt::CaseInsensitive) == 0;
      // Kept loaded: Qt opens the same file again when it starts the platform.
      if (named && ::dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL)) return true;
    }
  }
  return false;
}

std::vector<std::string> candidates() {
  const std::string_view chosen = env("QT_QPA_PLATFORM");
  std::vector<std::string> list;
  for (std::string_view platform : split(chosen, ';'))
    list.emplace_back(platform);
  if (!list.empty()) return list;
  if (env("XDG_SESSION_TYPE") == "wayland") list.emplace_back("wayland");
  list.emplace_back("xcb");
  return list;
}

} // namespace

std::optional<std::string> ChooseWindowSystem() {
  for (const std::string& platform : candidates()) {
    const std::string name = platform.substr(0, platform.find(':'));
    if (name.empty()) continue;
    if (pluginLoads(name) && serverWorks(platform, name)) return platform;
  }
  return std::nullopt;
}

} // namespace plu::forms
