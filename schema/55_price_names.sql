/* A name search ("%WORD%" per word) cannot use an index and reads every price
   line. The lines of a consolidated list share their names many times over
   (every supplier's copy of a product, the same list loaded day after day),
   so the search reads the distinct names instead and reaches the lines
   through the name index. The list keeps every name a line has, in the
   writer's own transaction, so what a line was given is searchable at once
   wherever the line itself is visible. A name whose lines are gone stays: it
   costs a little reading and finds nothing.
   No unique key on purpose: two writers adding the same new name at the same
   time must not wait for or fail on each other; a name listed twice finds the
   same lines. Equal names compare blank-padded in the engine, so a name is
   only taken as listed when its length matches too: a LIKE with "_" can tell
   "A" and "A " apart. */
CREATE TABLE T_PRICE_NAME (
  NAME_UPPER  VARCHAR(200) NOT NULL
);
CREATE INDEX IX_PRICE_NAME ON T_PRICE_NAME (NAME_UPPER);

SET TERM ^ ;

CREATE TRIGGER TR_PRICE_NAME FOR T_PRICE ACTIVE AFTER INSERT OR UPDATE POSITION 30 AS
BEGIN
  IF (INSERTING OR NEW.PRODUCT_NAME_UPPER IS DISTINCT FROM OLD.PRODUCT_NAME_UPPER
      OR CHAR_LENGTH(NEW.PRODUCT_NAME_UPPER) <> CHAR_LENGTH(OLD.PRODUCT_NAME_UPPER)) THEN
    IF (NOT EXISTS(SELECT 1 FROM T_PRICE_NAME N WHERE N.NAME_UPPER = NEW.PRODUCT_NAME_UPPER
                   AND CHAR_LENGTH(N.NAME_UPPER) = CHAR_LENGTH(NEW.PRODUCT_NAME_UPPER))) THEN
      INSERT INTO T_PRICE_NAME (NAME_UPPER) VALUES (NEW.PRODUCT_NAME_UPPER);
END^

SET TERM ; ^
