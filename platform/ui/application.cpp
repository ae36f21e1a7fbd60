// platform/ui/application.cpp -- the QApplication and the window-system check.
#include "platform/ui/application.h"

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace plu::platform::ui {
namespace {

constexpr int kNoDisplay = 1;
constexpr int kNotGuiApplication = 2;

std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

bool pathExists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// ":1.0" is the socket X1; "host:1" is a TCP display, taken on trust.
bool xDisplayAvailable() {
  const std::string_view display = env("DISPLAY");
  if (display.empty()) return false;
  if (display.front() != ':') return true;
  const std::string_view number = display.substr(1, display.find('.') - 1);
  if (number.empty()) return false;
  return pathExists(std::filesystem::path("/tmp/.X11-unix") / ("X" + std::string(number)));
}

bool waylandAvailable() {
  const std::string_view name = env("WAYLAND_DISPLAY");
  if (name.empty()) return false;
  const std::filesystem::path path(name);
  if (path.is_absolute()) return pathExists(path);
  const std::string_view runtime = env("XDG_RUNTIME_DIR");
  return !runtime.empty() && pathExists(std::filesystem::path(runtime) / path);
}

// argc and argv must outlive the application object.
int g_argc = 1;
char g_arg0[] = "plu";
char* g_argv[] = {g_arg0, nullptr};

// A plain pointer, so the exit handlers never destroy it: by then Qt's own globals may be gone,
// and destroying the application after them crashes. releaseApplication ends it while they live.
QApplication*& ownApplication() {
  static QApplication* app = nullptr;
  return app;
}

} // namespace

bool windowSystemAvailable() {
  const std::string_view platform = env("QT_QPA_PLATFORM");
  // Only the first of a ";" list is checked: Qt falls back to the others itself.
  const std::string_view first = platform.substr(0, platform.find(';'));
  if (first.empty() || first.starts_with("xcb")) return xDisplayAvailable();
  if (first.starts_with("wayland")) return waylandAvailable();
  return true;
}

Result<void> ensureApplication() {
  if (QCoreApplication* existing = QCoreApplication::instance()) {
    if (qobject_cast<QApplication*>(existing)) return {};
    return Error{kNotGuiApplication, "the host runs a Qt application without widgets"};
  }
  if (!windowSystemAvailable()) return Error{kNoDisplay, "no display can be had"};
  ownApplication() = new QApplication(g_argc, g_argv);
  return {};
}

void releaseApplication() {
  delete std::exchange(ownApplication(), nullptr);
}

} // namespace plu::platform::ui
