/*
 * Seals secrets with DPAPI for the current user and keeps the sealed bytes in "<name>.dpapi" in
 * the given folder. A store writes a temporary file durably and renames it over the old one, so a
 * reader sees either the previous secret or the new one. A load reads the whole file and unseals
 * it; an absent file, or bytes that will not unseal, give nullopt.
 */
#ifdef _WIN32
#include <dpapi.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/durable_file.hpp"
#include "platform/secret_vault.hpp"

namespace fs = std::filesystem;

namespace {

fs::path secret_file(const fs::path& folder, const std::string& name) {
  return folder / (name + ".dpapi");
}

}  // namespace

// DPAPI ties the encrypted bytes to the user's logon; the file itself holds no readable secret.
void store_secret(const fs::path& folder, const std::string& name, const std::string& value) {
  // DATA_BLOB holds a non-const pointer, hence the const_cast; CryptProtectData only reads the
  // input.
  DATA_BLOB plain{DWORD(value.size()), reinterpret_cast<BYTE*>(const_cast<char*>(value.data()))};
  DATA_BLOB sealed{};
  // CRYPTPROTECT_UI_FORBIDDEN makes DPAPI fail rather than show a prompt.
  if (!CryptProtectData(&plain, L"Velmora", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                        &sealed))
    throw std::runtime_error("cannot protect the secret");
  const std::string bytes(reinterpret_cast<char*>(sealed.pbData), sealed.cbData);
  // DPAPI allocates the output buffer, which must be released with LocalFree once copied.
  LocalFree(sealed.pbData);
  fs::create_directories(folder);
  const fs::path file = secret_file(folder, name);
  const fs::path temporary = fs::path(file).replace_extension(".tmp");
  write_file_durably(temporary, bytes, true);
  replace_file_atomically(temporary, file);
}

std::optional<std::string> load_secret(const fs::path& folder, const std::string& name) {
  std::ifstream in(secret_file(folder, name), std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DATA_BLOB sealed{DWORD(bytes.size()), reinterpret_cast<BYTE*>(bytes.data())};
  DATA_BLOB plain{};
  if (!CryptUnprotectData(&sealed, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &plain))
    return std::nullopt;
  std::string value(reinterpret_cast<char*>(plain.pbData), plain.cbData);
  // The plain bytes are wiped before the buffer is freed, so the secret does not linger in freed
  // memory; the returned copy is unaffected.
  SecureZeroMemory(plain.pbData, plain.cbData);
  LocalFree(plain.pbData);
  return value;
}
#endif
