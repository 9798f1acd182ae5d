#include "tools/tuneblk/output_file.h"

#include "formats/replacing_file.h"

namespace tuneblk {

void write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    formats::ReplacingFile file(path);
    file.write(bytes.data(), bytes.size());
    file.commit();
}

}  // namespace tuneblk
