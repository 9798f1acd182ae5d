#include "tools/tuneblk/support_output_file.h"

#include "pc/host_output_file.h"

namespace tuneblk {

void write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    pc::ReplacingFile file(path);
    file.write(bytes.data(), bytes.size());
    file.commit();
}

}  // namespace tuneblk
