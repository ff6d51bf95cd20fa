/* The price list is read sorted by product name and, within a name, by the
   discounted price. Computing that price per line in the query forces the
   engine to sort every line before the first one can be shown; keeping it in
   the line (same PR_ROUND_TO expression the list uses) lets one index serve
   the whole order. The triggers keep it equal to what the list would compute:
   on every write of a line, and for all lines of a supplier whose discount
   changes or who arrives after his lines. */
ALTER TABLE T_PRICE ADD PRODUCT_PRICE_SKIDKA DOUBLE PRECISION;
/* The line's id last: lines equal in name and price keep one order however the
   list is walked. */
CREATE INDEX IX_PRICE_NAME_SKIDKA ON T_PRICE (PRODUCT_NAME, PRODUCT_PRICE_SKIDKA, PRICE_ID);
/* Positioned by a typed name far down the list, the window shows the lines from
   there on at once and reads the ones before it backwards, nearest first, as the
   user moves up: this index walks that order. */
CREATE DESCENDING INDEX IX_PRICE_NAME_SKIDKA_DESC ON T_PRICE (PRODUCT_NAME, PRODUCT_PRICE_SKIDKA, PRICE_ID);

SET TERM ^ ;

CREATE TRIGGER TR_PRICE_SKIDKA FOR T_PRICE ACTIVE BEFORE INSERT OR UPDATE POSITION 20 AS
  DECLARE VARIABLE SKIDKA DOUBLE PRECISION;
BEGIN
  SKIDKA = NULL;
  SELECT P.PARTNER_SKIDKA FROM T_PARTNER P WHERE P.PARTNER_ID = NEW.PARTNER_ID INTO :SKIDKA;
  IF (SKIDKA IS NULL) THEN
    NEW.PRODUCT_PRICE_SKIDKA = NULL;
  ELSE
    SELECT VALUE_OUT FROM PR_ROUND_TO((NEW.PRODUCT_PRICE * (1 - :SKIDKA / 100)), 2)
      INTO NEW.PRODUCT_PRICE_SKIDKA;
END^

CREATE TRIGGER TR_PARTNER_PRICE_SKIDKA FOR T_PARTNER ACTIVE AFTER INSERT OR UPDATE POSITION 20 AS
BEGIN
  IF (INSERTING OR NEW.PARTNER_SKIDKA IS DISTINCT FROM OLD.PARTNER_SKIDKA
      OR NEW.PARTNER_ID IS DISTINCT FROM OLD.PARTNER_ID) THEN
    UPDATE T_PRICE SET PRODUCT_PRICE_SKIDKA = NULL WHERE PARTNER_ID = NEW.PARTNER_ID;
END^

SET TERM ; ^
