/*
 * Windows side of the shell seams: reads per-user shell folder values from the registry,
 * converting between UTF-8 and UTF-16 at the boundary and expanding environment references in the
 * data. The home folder comes from USERPROFILE, and folders are opened with ShellExecuteW, which
 * returns without waiting for the file manager.
 */
#ifdef _WIN32
#include <shellapi.h>
#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "platform/shell_folders.hpp"

namespace {

std::wstring widen(const std::string& text) {
  // With length -1 the count includes the terminating NUL, so the string is sized n - 1 and the
  // second call writes the NUL into the slot past the end; bad input gives n = 0 and an empty
  // string.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
  return out;
}

std::string narrow(const std::wstring& text) {
  // Same sizing as widen, in the opposite direction.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  return out;
}

// ExpandEnvironmentStrings leaves references to unset variables as they are.
std::wstring expand_environment(const std::wstring& text) {
  // The count includes the NUL, so the result is trimmed to n - 1 after expansion; a failed call
  // leaves the text unexpanded.
  const DWORD n = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (n == 0) return text;
  std::wstring out(n, L'\0');
  ExpandEnvironmentStringsW(text.c_str(), out.data(), n);
  out.resize(n - 1);
  return out;
}

}  // namespace

std::optional<std::string> registry_shell_folder(const std::string& value_name) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER,
                    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                    0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::nullopt;
  const std::wstring name = widen(value_name);
  DWORD type = 0, size = 0;
  std::optional<std::string> result;
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    // size is in bytes; the extra element keeps the text terminated even when the stored value
    // lacks a NUL. For example, 10 bytes give 5 + 1 = 6 elements.
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
    // If the second read fails, for example because the value changed between the two calls, the
    // result stays nullopt.
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &size) == ERROR_SUCCESS)
      result = narrow(expand_environment(data.data()));
  }
  // The key is closed on every path once it has been opened.
  RegCloseKey(key);
  return result;
}

std::filesystem::path home_folder() {
  if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile) return profile;
  return std::filesystem::path(L"C:\\");
}

void open_in_shell(const std::filesystem::path& folder) {
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success with a value above 32; 32 or less is an error code.
  if (result <= 32) throw std::runtime_error("cannot open folder " + folder.string());
}
#endif
