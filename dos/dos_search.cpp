#include "dos/dos_search.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace dos {
namespace {

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Bytes that no DOS file name holds.
bool is_dos_name_byte(char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20) return false;
    return std::string_view("\"*+,./:;<=>?[\\]|").find(c) == std::string_view::npos;
}

constexpr std::uint8_t kReadOnly = 0x01;
constexpr std::uint8_t kHidden = 0x02;
constexpr std::uint8_t kSystem = 0x04;
constexpr std::uint8_t kDirectory = 0x10;
constexpr std::uint8_t kArchive = 0x20;

struct Entry {
    std::string host_name;
    std::array<char, 11> fcb;
    std::uint8_t attributes;
    std::uint32_t size;
    std::time_t modified;
};

std::vector<Entry> list_directory(const std::filesystem::path& dir) {
    std::vector<Entry> entries;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto fcb = host_name_to_fcb(name);
        if (!fcb) continue;
        struct stat st{};
        if (::stat(it->path().c_str(), &st) != 0) continue;
        std::uint8_t attributes = 0;
        if (S_ISDIR(st.st_mode)) {
            attributes = kDirectory;
        } else if (S_ISREG(st.st_mode)) {
            attributes = kArchive;
            if ((st.st_mode & S_IWUSR) == 0) attributes |= kReadOnly;
        } else {
            continue;
        }
        const auto size = static_cast<std::uint64_t>(st.st_size);
        entries.push_back(Entry{name, *fcb, attributes,
                                static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xFFFFFFFFu)),
                                st.st_mtime});
    }
    // In the order of their DOS names, so that a search lists the same way on every host.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.fcb != b.fcb ? a.fcb < b.fcb : a.host_name < b.host_name;
    });
    return entries;
}

void write_u16(pc::RealMemory& m, pc::FarPtr p, std::uint16_t v) { m.write16(p, v); }

void write_record(pc::RealMemory& m, pc::FarPtr dta, const SearchRecord& r) {
    m.write8(dta, 0);
    for (std::uint16_t i = 0; i < 11; ++i) m.write8(dta.plus(static_cast<std::uint16_t>(1 + i)), static_cast<std::uint8_t>(r.pattern[i]));
    m.write8(dta.plus(12), r.attributes);
    write_u16(m, dta.plus(13), r.next_index);
    write_u16(m, dta.plus(15), r.slot);
    write_u16(m, dta.plus(17), static_cast<std::uint16_t>(r.serial & 0xFFFF));
    write_u16(m, dta.plus(19), static_cast<std::uint16_t>(r.serial >> 16));
}

}  // namespace

DosDateTime pack_dos_date_time(std::time_t when) {
    std::tm t{};
    localtime_r(&when, &t);
    const int year = t.tm_year + 1900;
    if (year < 1980) return DosDateTime{0, (0 << 9) | (1 << 5) | 1};
    if (year > 2107) return DosDateTime{(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
    const auto time = static_cast<std::uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (std::min(t.tm_sec, 59) / 2));
    const auto date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    return DosDateTime{time, date};
}

std::time_t unpack_dos_date_time(DosDateTime packed) {
    std::tm t{};
    t.tm_year = (packed.date >> 9) + 80;
    t.tm_mon = ((packed.date >> 5) & 0x0F) - 1;
    t.tm_mday = packed.date & 0x1F;
    t.tm_hour = packed.time >> 11;
    t.tm_min = (packed.time >> 5) & 0x3F;
    t.tm_sec = (packed.time & 0x1F) * 2;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

std::optional<std::array<char, 11>> pattern_to_fcb(std::string_view pattern) {
    std::array<char, 11> fcb;
    fcb.fill(' ');
    const std::size_t dot = pattern.find('.');
    const std::string_view base = pattern.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : pattern.substr(dot + 1);
    if (base.empty()) return std::nullopt;
    auto fill = [&](std::string_view part, std::size_t at, std::size_t width) {
        for (std::size_t i = 0; i < part.size() && i < width; ++i) {
            if (part[i] == '*') {
                std::fill(fcb.begin() + static_cast<std::ptrdiff_t>(at + i),
                          fcb.begin() + static_cast<std::ptrdiff_t>(at + width), '?');
                return true;
            }
            if (part[i] != '?' && !is_dos_name_byte(part[i])) return false;
            fcb[at + i] = ascii_upper(part[i]);
        }
        return true;
    };
    if (!fill(base, 0, 8) || !fill(ext, 8, 3)) return std::nullopt;
    return fcb;
}

std::optional<std::array<char, 11>> host_name_to_fcb(std::string_view host_name) {
    const std::size_t dot = host_name.find('.');
    const std::string_view base = host_name.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : host_name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return std::nullopt;
    if (dot != std::string_view::npos && ext.empty()) return std::nullopt;
    std::array<char, 11> fcb;
    fcb.fill(' ');
    for (std::size_t i = 0; i < base.size(); ++i) {
        if (!is_dos_name_byte(base[i])) return std::nullopt;
        fcb[i] = ascii_upper(base[i]);
    }
    for (std::size_t i = 0; i < ext.size(); ++i) {
        if (!is_dos_name_byte(ext[i])) return std::nullopt;
        fcb[8 + i] = ascii_upper(ext[i]);
    }
    return fcb;
}

bool fcb_matches(const std::array<char, 11>& pattern, const std::array<char, 11>& name) {
    for (std::size_t i = 0; i < 11; ++i)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

SearchRecord start_search(std::string_view pattern, std::uint8_t attributes) {
    SearchRecord r;
    r.attributes = attributes;
    if (auto fcb = pattern_to_fcb(pattern)) {
        r.pattern = *fcb;
        r.valid = true;
    }
    return r;
}

SearchRecord read_search_record(const pc::RealMemory& m, pc::FarPtr dta) {
    SearchRecord r;
    for (std::uint16_t i = 0; i < 11; ++i) r.pattern[i] = static_cast<char>(m.read8(dta.plus(static_cast<std::uint16_t>(1 + i))));
    r.attributes = m.read8(dta.plus(12));
    r.next_index = m.read16(dta.plus(13));
    r.slot = m.read16(dta.plus(15));
    r.serial = m.read16(dta.plus(17)) | (std::uint32_t{m.read16(dta.plus(19))} << 16);
    r.valid = true;
    return r;
}

bool continue_search(const std::filesystem::path& dir, SearchRecord& record, pc::RealMemory& m, pc::FarPtr dta) {
    if (!record.valid) return false;
    const std::vector<Entry> entries = list_directory(dir);
    // Hidden, system and directory entries are found only when the mask asks for them.
    const std::uint8_t excluded = static_cast<std::uint8_t>((kHidden | kSystem | kDirectory) & ~record.attributes);
    for (std::size_t i = record.next_index; i < entries.size() && i < 0xFFFF; ++i) {
        const Entry& e = entries[i];
        if ((e.attributes & excluded) != 0 || !fcb_matches(record.pattern, e.fcb)) continue;
        record.next_index = static_cast<std::uint16_t>(i + 1);
        write_record(m, dta, record);
        m.write8(dta.plus(dta::kAttribute), e.attributes);
        const DosDateTime packed = pack_dos_date_time(e.modified);
        m.write16(dta.plus(dta::kTime), packed.time);
        m.write16(dta.plus(dta::kDate), packed.date);
        m.write16(dta.plus(dta::kSize), static_cast<std::uint16_t>(e.size & 0xFFFF));
        m.write16(dta.plus(dta::kSize + 2), static_cast<std::uint16_t>(e.size >> 16));
        std::string shown;
        for (std::size_t k = 0; k < 8 && e.fcb[k] != ' '; ++k) shown.push_back(e.fcb[k]);
        if (e.fcb[8] != ' ') {
            shown.push_back('.');
            for (std::size_t k = 8; k < 11 && e.fcb[k] != ' '; ++k) shown.push_back(e.fcb[k]);
        }
        for (std::uint16_t k = 0; k < 13; ++k)
            m.write8(dta.plus(static_cast<std::uint16_t>(dta::kName + k)),
                     k < shown.size() ? static_cast<std::uint8_t>(shown[k]) : std::uint8_t{0});
        return true;
    }
    return false;
}

}  // namespace dos
