/* Parameter store, own points and rounding. */

SET TERM ^ ;

CREATE PROCEDURE PR_PARAM_READ (
  PARAM_NAME     VARCHAR(100),
  DEFAULT_VALUE  VARCHAR(1000))
RETURNS (
  PARAM_VALUE    VARCHAR(1000))
AS
BEGIN
  PARAM_VALUE = DEFAULT_VALUE;
  SELECT P.PARAM_VALUE FROM T_PARAM P WHERE P.PARAM_NAME = :PARAM_NAME INTO :PARAM_VALUE;
  SUSPEND;
END^

CREATE PROCEDURE PR_PARAM_WRITE (
  PARAM_NAME   VARCHAR(100),
  PARAM_VALUE  VARCHAR(1000))
AS
BEGIN
  UPDATE OR INSERT INTO T_PARAM (PARAM_NAME, PARAM_VALUE) VALUES (:PARAM_NAME, :PARAM_VALUE)
    MATCHING (PARAM_NAME);
END^

/* The owner code is the one stored on the owner's own row; a database that
   has none yet falls back to the stored parameter and then to 1000. */
CREATE PROCEDURE PR_OWNER_CODE
RETURNS (OWNER_CODE INTEGER)
AS
BEGIN
  OWNER_CODE = NULL;
  SELECT FIRST 1 P.PARTNER_ID FROM T_PARTNER P WHERE P.DICT_ID = 1 INTO :OWNER_CODE;
  IF (OWNER_CODE IS NULL) THEN
    SELECT CAST(P.PARAM_VALUE AS INTEGER) FROM T_PARAM P WHERE P.PARAM_NAME = 'PROVIDER_ID' INTO :OWNER_CODE;
  WHEN ANY DO OWNER_CODE = NULL;
END^

CREATE PROCEDURE PR_OWNER_INSERT (
  PARTNER_ID       INTEGER,
  PARTNER_NAME     VARCHAR(200),
  PARTNER_ADDRESS  VARCHAR(200),
  PARTNER_PHONE    VARCHAR(100),
  PARTNER_EMAIL    VARCHAR(100))
AS
  DECLARE VARIABLE OWNER_CODE INTEGER;
BEGIN
  EXECUTE PROCEDURE PR_OWNER_CODE RETURNING_VALUES :OWNER_CODE;
  OWNER_CODE = COALESCE(OWNER_CODE, 1000);
  INSERT INTO T_PARTNER (PARTNER_ID, PARTNER_NAME, PARTNER_ADDRESS, PARTNER_PHONE, PARTNER_EMAIL,
      REGION_ID, OWNER_ID, PARTNER_SKIDKA, BIT_FLAG, PRICE_SHOW_FLAG, PRICE_BG_COLOR, GET_INCOME_FLAG)
    VALUES (:PARTNER_ID, :PARTNER_NAME, :PARTNER_ADDRESS, :PARTNER_PHONE, :PARTNER_EMAIL,
      0, :OWNER_CODE, 0, 0, 0, -1, 1);
END^

/* Removes an own point, never the owner's own row nor another partner. */
CREATE PROCEDURE PR_OWNER_DELETE (
  PARTNER_ID  INTEGER)
AS
  DECLARE VARIABLE OWNER_CODE INTEGER;
BEGIN
  EXECUTE PROCEDURE PR_OWNER_CODE RETURNING_VALUES :OWNER_CODE;
  OWNER_CODE = COALESCE(OWNER_CODE, 1000);
  DELETE FROM T_PARTNER P
   WHERE P.PARTNER_ID = :PARTNER_ID AND P.OWNER_ID = :OWNER_CODE AND P.PARTNER_ID <> :OWNER_CODE
     AND COALESCE(P.DICT_ID, 0) <> 1;
END^

/* Rounds half away from zero on the decimal value, which is what a price
   shown with two decimals is expected to do.

   The engine's ROUND scales the value to a 64-bit integer and fails with
   "numeric value is out of range" once value * 10^DIGITS passes about
   9.2e18 (a price of 9.3e16 at two decimals), and it refuses more than 127
   decimals or fewer than -127. One absurd price in one supplier's file must
   not stop the whole price list from opening, so every double and every
   DIGITS gets an answer:
   - from 2^53 (10^15.95) on, a double scaled that far has no fraction left,
     so the value is already rounded and comes back as it is (ROUND would
     also lose its last bits there);
   - a scaled value below 0.1 rounds to zero;
   - in between ROUND does the work; where its scale limits forbid it,
     finer than 10^-127 the value is as fine as it gets, and coarser than
     10^127 the rounding is done by hand (a result beyond the largest double
     leaves the value as it is). */
CREATE PROCEDURE PR_ROUND_TO (
  VALUE_IN  DOUBLE PRECISION,
  DIGITS    INTEGER)
RETURNS (
  VALUE_OUT DOUBLE PRECISION)
AS
  DECLARE VARIABLE MAGNITUDE DOUBLE PRECISION;
  DECLARE VARIABLE UNIT DOUBLE PRECISION;
  DECLARE VARIABLE UNITS DOUBLE PRECISION;
BEGIN
  IF (VALUE_IN IS NULL OR DIGITS IS NULL) THEN
    VALUE_OUT = NULL;
  ELSE IF (VALUE_IN = 0) THEN
    VALUE_OUT = 0;
  ELSE
  BEGIN
    MAGNITUDE = LOG10(ABS(VALUE_IN)) + DIGITS;
    IF (MAGNITUDE >= 15.95) THEN
      VALUE_OUT = VALUE_IN;
    ELSE IF (MAGNITUDE < -1 OR DIGITS < -308) THEN
      VALUE_OUT = 0;
    ELSE IF (DIGITS BETWEEN -127 AND 127) THEN
      VALUE_OUT = ROUND(VALUE_IN, DIGITS);
    ELSE IF (DIGITS > 127) THEN
      VALUE_OUT = VALUE_IN;
    ELSE
    BEGIN
      UNIT = POWER(10e0, -DIGITS);
      UNITS = FLOOR(ABS(VALUE_IN) / UNIT + 0.5);
      IF (UNITS > 1.7976931348623157e308 / UNIT) THEN
        VALUE_OUT = VALUE_IN;
      ELSE
        VALUE_OUT = SIGN(VALUE_IN) * UNITS * UNIT;
    END
  END
  SUSPEND;
END^

SET TERM ; ^
