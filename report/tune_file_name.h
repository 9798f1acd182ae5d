// Output file names that carry the tune's name, for the commands that write one file per tune.
#pragma once
#include <filesystem>
#include <string>

namespace report {

// A tune's name as a part of a file name: ASCII letters and digits in lowercase, every other run
// of characters one '-', at most 40 characters ("Groove in E Dorian" gives "groove-in-e-dorian").
std::string file_name_part(const std::string& tune_name);

// OUT.vgm, tune 0 and "Groove in E Dorian" give OUT-00-groove-in-e-dorian.vgm; a tune without a
// name (or with nothing usable in it) gives OUT-00.vgm, as per_tune_path does.
std::filesystem::path per_tune_path(const std::filesystem::path& out, unsigned tune, const std::string& tune_name);

}  // namespace report
