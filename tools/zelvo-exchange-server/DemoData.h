#pragma once
#include <filesystem>

namespace zelvo::exchange_server {

// Writes price.txt (lines price lines), otkaz.txt (two refusals of two lines),
// income.txt (two invoices) and url.txt ("none") into root, in the exchange's
// Windows-1251, CR LF, "|"-separated layouts.
void GenerateDemo(const std::filesystem::path& root, int lines);

} // namespace zelvo::exchange_server
