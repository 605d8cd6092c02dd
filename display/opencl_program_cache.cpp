// The program binaries' files: the cache folder, the keys, reading and writing.
#include "display/opencl_program_cache.h"

#include "display/byte_hash.h"
#include "display/display_log.h"
#include "platform/os/atomic_file.h"
#include "platform/os/small_file.h"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

namespace ocl {
namespace {

// Keeps each compiled program in a file of its own and finds it again by key. The key is a
// readable text; its hash only names the file, and the whole key is stored inside, so two keys
// that share a hash are still told apart. Writing lays the parts out one after another, and
// reading walks the same layout with a running offset and gives up at the first part that does not
// fit. The two sides must therefore change together.
constexpr std::string_view program_cache_magic = "PELORIN OPENCL PROGRAM 1\n";

uint64_t program_cache_hash(std::string_view bytes, uint64_t hash = byte_hash_basis) {
    return byte_hash(bytes.data(), bytes.size(), hash);
}

// Lowest byte first, whatever the machine's own order: 258 becomes the bytes 2, 1 and six zeros.
void program_cache_put_u64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out.push_back(char(uint8_t(value >> (8 * i))));
}

bool program_cache_get_u64(std::string_view in, size_t& at, uint64_t& value) {
    if (in.size() < at + 8)
        return false;
    value = 0;
    // Each char passes through uint8_t first; a negative char would otherwise spread its sign over
    // the higher bytes.
    for (int i = 0; i < 8; ++i)
        value |= uint64_t(uint8_t(in[at + size_t(i)])) << (8 * i);
    at += 8;
    return true;
}

} // namespace

std::string program_cache_folder() {
    // A relative or empty value is passed over, and HOME is tried next.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/pelorin/opencl-programs";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.cache/pelorin/opencl-programs";
    return {};
}

std::string program_cache_key(std::string_view device_name, std::string_view vendor, std::string_view driver,
                              std::string_view source) {
    // The source enters as hash and length, which keeps the key short. Changing this format makes
    // every stored file a miss.
    return fmt::format("device {}\nvendor {}\ndriver {}\nsource {:016x} {}\n", device_name, vendor, driver,
                       program_cache_hash(source), source.size());
}

std::string program_cache_key(const opencl_device& device, std::string_view source) {
    return program_cache_key(device_text_or_empty(device.device, device_name),
                             device_text_or_empty(device.device, device_vendor),
                             device_text_or_empty(device.device, driver_version), source);
}

std::string program_cache_path(const std::string& folder, std::string_view key) {
    return fmt::format("{}/{:016x}.clbin", folder, program_cache_hash(key));
}

std::optional<std::vector<unsigned char>> read_program_binary(const std::string& path, std::string_view key) {
    const os::small_file_t file = os::read_small_file(path, os::file_kind_t::program_cache);
    if (file.status == os::small_file_t::status_t::refused)
        display_log(spdlog::level::warn, fmt::format("OpenCL: the stored program {} is not read: {}", path, file.why));
    if (!file.read())
        return std::nullopt;
    const std::string& bytes = file.text;
    const std::string_view in(bytes);
    // magic, key size, key, binary size, binary, checksum of everything before it
    if (in.substr(0, program_cache_magic.size()) != program_cache_magic)
        return std::nullopt;
    size_t at = program_cache_magic.size();
    uint64_t key_size = 0, binary_size = 0, checksum = 0;
    // The size is compared with what remains, not added to the offset, so a huge damaged size
    // cannot wrap around.
    if (!program_cache_get_u64(in, at, key_size) || key_size != key.size() || in.size() - at < key_size ||
        in.substr(at, key_size) != key)
        return std::nullopt;
    at += key_size;
    if (!program_cache_get_u64(in, at, binary_size) || binary_size == 0 || in.size() - at < binary_size)
        return std::nullopt;
    const size_t binary_at = at;
    at += binary_size;
    // The checksum covers all bytes before it. With the 25-byte magic, a 100-byte key and a
    // 1000-byte binary, checked is 1141 and the file must end at 1149.
    const size_t checked = at;
    if (!program_cache_get_u64(in, at, checksum) || at != in.size() ||
        checksum != program_cache_hash(in.substr(0, checked)))
        return std::nullopt;
    return std::vector<unsigned char>(bytes.begin() + std::ptrdiff_t(binary_at),
                                      bytes.begin() + std::ptrdiff_t(binary_at + binary_size));
}

bool write_program_binary(const std::string& path, std::string_view key, const std::vector<unsigned char>& binary) {
    std::string out(program_cache_magic);
    program_cache_put_u64(out, key.size());
    out.append(key);
    program_cache_put_u64(out, binary.size());
    out.append(reinterpret_cast<const char*>(binary.data()), binary.size());
    // The hash is taken before the call appends anything, so it covers exactly the bytes that the
    // reader checks.
    program_cache_put_u64(out, program_cache_hash(out));
    std::error_code error;
    // The error is not looked at: without the folder the write below fails and reports it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    const os::file_write_t written = os::replace_file(path, out);
    if (!written.written)
        display_log(spdlog::level::warn,
                    fmt::format("OpenCL: the program binary {} was not stored: {}", path, written.why));
    return written.written;
}

} // namespace ocl
