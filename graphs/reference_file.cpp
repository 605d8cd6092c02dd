// Reference files: cereal's JSON archive, cereal's Base64 coding, little-endian doubles.
#include "model/json_archive.h"

#include "graphs/reference_file.h"

#include "platform/os/atomic_file.h"
#include "platform/os/small_file.h"

#include <spdlog/spdlog.h>

#include <cereal/external/base64.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <system_error>

// Turns one trace into JSON text and back, with the values carried as Base64 of their bytes
// exactly as they lie in memory, so no byte order is converted on either side. Writing builds the
// whole text in memory before it replaces the file. Reading takes the members one at a time and
// tests the stated length against the decoded bytes before it fills the vector.
static_assert(std::endian::native == std::endian::little, "reference files hold the doubles as they lie in memory");

namespace {

// The archive writes doubles with enough digits to come back bit for bit.
constexpr int json_precision = 324;

std::string encode(const std::vector<double>& values) {
    return cereal::base64::encode(reinterpret_cast<const unsigned char*>(values.data()),
                                  values.size() * sizeof(double));
}

} // namespace

bool write_reference_file(const std::filesystem::path& path, const reference_trace_t& trace) {
    // ec only keeps a failure here from throwing; it is not looked at, since the write below
    // decides the result.
    std::error_code ec;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    std::ostringstream out;
    // The archive closes its JSON object in its destructor, so it must leave this scope before
    // out.str() is taken, or the text would lack its last brace.
    try {
        cereal::JSONOutputArchive archive(
            out, cereal::JSONOutputArchive::Options(json_precision,
                                                    cereal::JSONOutputArchive::Options::IndentChar::space, 4));
        archive(cereal::make_nvp("reference_samples_per_horizontal_display_unit", trace.samples_per_unit),
                cereal::make_nvp("record_length", double(trace.values.size())),
                cereal::make_nvp("data", encode(trace.values)));
    } catch (const std::exception&) {
        return false;
    }
    const os::file_write_t written = os::replace_file(path, out.str());
    if (!written.written)
        spdlog::warn("The reference trace {} is not saved: {}", path.string(), written.why);
    return written.written;
}

std::optional<reference_trace_t> read_reference_file(const std::filesystem::path& path) {
    try {
        const os::small_file_t file = os::read_small_file(path, os::file_kind_t::reference_trace);
        if (file.status == os::small_file_t::status_t::refused)
            spdlog::warn("The reference trace {} is not read: {}", path.string(), file.why);
        if (!file.read())
            return std::nullopt;
        std::istringstream checked(json_archive::checked_text(file.text));
        cereal::JSONInputArchive archive(checked);
        reference_trace_t trace;
        double length = 0;
        std::string data;
        archive(cereal::make_nvp("reference_samples_per_horizontal_display_unit", trace.samples_per_unit));
        archive(cereal::make_nvp("record_length", length));
        archive(cereal::make_nvp("data", data));
        // A length of 2.5 stops here; 3.0 goes on and needs 3 × 8 = 24 decoded bytes.
        if (!std::isfinite(length) || length < 0 || length != std::trunc(length))
            return std::nullopt;
        const std::string bytes = cereal::base64::decode(data);
        // Checked against the decoded size before anything is allocated for it.
        if (double(bytes.size()) != length * double(sizeof(double)) || bytes.size() % sizeof(double) != 0)
            return std::nullopt;
        // Sized from the bytes in hand, so the file's own number is never converted to an integer
        // size.
        trace.values.resize(bytes.size() / sizeof(double));
        // An empty vector may give a null data(), which memcpy must not get even for 0 bytes.
        if (!bytes.empty())
            std::memcpy(trace.values.data(), bytes.data(), bytes.size());
        return trace;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
