#pragma once
// Entry points that the Firebird engine resolves by name in the two server
// libraries. Everything else in these libraries is hidden, so the engine (and
// anything else loaded into its process) sees only these four symbols.

#define ZELVO_UDF_EXPORT __attribute__((visibility("default")))

extern "C" {

// brs_udf_2_0_2_51
// digits: only the lowest byte is read, as a signed 8-bit number, so the
// argument may be declared as an INTEGER or a SMALLINT.
ZELVO_UDF_EXPORT double RoundTo(const double* value, const int* digits);
ZELVO_UDF_EXPORT double RoundMoney(const double* value);
// Result is Windows-1251 text from ib_util_malloc; the engine frees it.
ZELVO_UDF_EXPORT char* FloatToStr(const double* value, const char* format);

// brs_udf
// Result is Windows-1251 text from ib_util_malloc, exactly as long as text.
ZELVO_UDF_EXPORT char* UpperCase(const char* text);

} // extern "C"
