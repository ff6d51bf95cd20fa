/* External functions of the two server libraries (udf/): the engine loads
   brs_udf_2_0_2_51.so and brs_udf.so from the folder its UdfAccess setting
   names. Text arguments and results are Windows-1251. */

/* RoundTo(value, digits): value rounded to a multiple of 10^digits, ties to
   even; digits -2 = hundredths, 0 = units, 1 = tens. */
DECLARE EXTERNAL FUNCTION RoundTo
  DOUBLE PRECISION, INTEGER
  RETURNS DOUBLE PRECISION BY VALUE
  ENTRY_POINT 'RoundTo' MODULE_NAME 'brs_udf_2_0_2_51';

/* RoundMoney(value) = RoundTo(value, -2). */
DECLARE EXTERNAL FUNCTION RoundMoney
  DOUBLE PRECISION
  RETURNS DOUBLE PRECISION BY VALUE
  ENTRY_POINT 'RoundMoney' MODULE_NAME 'brs_udf_2_0_2_51';

/* FloatToStr(value, format): money text; a NULL or empty format means
   '###,###,###,###,###,##0.00"р."'. */
DECLARE EXTERNAL FUNCTION FloatToStr
  DOUBLE PRECISION, CSTRING(255) CHARACTER SET WIN1251 NULL
  RETURNS CSTRING(255) CHARACTER SET WIN1251 FREE_IT
  ENTRY_POINT 'FloatToStr' MODULE_NAME 'brs_udf_2_0_2_51';

/* UpperCase(text): Windows-1251 capitals, Cyrillic included; what the search
   conditions of the program compare with LIKE. */
DECLARE EXTERNAL FUNCTION UpperCase
  CSTRING(4000) CHARACTER SET WIN1251
  RETURNS CSTRING(4000) CHARACTER SET WIN1251 FREE_IT
  ENTRY_POINT 'UpperCase' MODULE_NAME 'brs_udf';
