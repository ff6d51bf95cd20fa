/* A name search ("%WORD%" per word) cannot use an index and reads every price
   line. The lines of a consolidated list share their names many times over
   (every supplier's copy of a product, the same list loaded day after day),
   so the search reads the distinct names instead and reaches the lines
   through the name index. The list keeps every name a line has, in the
   writer's own transaction, so what a line was given is searchable at once
   wherever the line itself is visible.
   No unique key on purpose: two writers adding the same new name at the same
   time must not wait for or fail on each other; a name listed twice finds the
   same lines. Equal names compare blank-padded in the engine, so a name is
   only taken as listed when its length matches too: a LIKE with "_" can tell
   "A" and "A " apart.
   DOOMED_TX: NULL for a name writers may rely on; -1 once a sweep found no
   line of it; then the number below which every transaction must have ended
   before the name may go (see PR_PRICE_NAME_SWEEP). */
CREATE TABLE T_PRICE_NAME (
  NAME_UPPER  VARCHAR(200) NOT NULL,
  DOOMED_TX   BIGINT
);
CREATE INDEX IX_PRICE_NAME ON T_PRICE_NAME (NAME_UPPER);

/* When the names were last swept, by which transaction, and the last name
   looked at; one row. */
CREATE TABLE T_PRICE_NAME_SWEEP (
  LAST_SWEEP  TIMESTAMP,
  LAST_TX     BIGINT,
  LAST_NAME   VARCHAR(200)
);
INSERT INTO T_PRICE_NAME_SWEEP (LAST_SWEEP, LAST_TX, LAST_NAME) VALUES (NULL, NULL, NULL);

SET TERM ^ ;

CREATE TRIGGER TR_PRICE_NAME FOR T_PRICE ACTIVE AFTER INSERT OR UPDATE POSITION 30 AS
BEGIN
  IF (INSERTING OR NEW.PRODUCT_NAME_UPPER IS DISTINCT FROM OLD.PRODUCT_NAME_UPPER
      OR CHAR_LENGTH(NEW.PRODUCT_NAME_UPPER) <> CHAR_LENGTH(OLD.PRODUCT_NAME_UPPER)) THEN
    IF (NOT EXISTS(SELECT 1 FROM T_PRICE_NAME N WHERE N.NAME_UPPER = NEW.PRODUCT_NAME_UPPER
                   AND CHAR_LENGTH(N.NAME_UPPER) = CHAR_LENGTH(NEW.PRODUCT_NAME_UPPER)
                   AND N.DOOMED_TX IS NULL)) THEN
      INSERT INTO T_PRICE_NAME (NAME_UPPER) VALUES (NEW.PRODUCT_NAME_UPPER);
END^

/* Removes the names no line has any more, so the search does not read them
   for ever. A writer that found a name listed relies on it and adds none of
   its own; such a writer may still be running, its line not yet visible. So
   a name goes in three steps, each taken by a later sweep than the one
   before: (1) a sweep finds no line of it and dooms it: from then on writers
   add their own copy instead of relying on it; (2) one that sees the doom
   committed notes the number of a transaction started after that, which
   exceeds every writer that could have relied on the name; (3) one deletes it
   once every transaction below that number has ended and still no line has
   the name. Looking up the lines of a name costs a random read (seconds for a
   million names), so a sweep takes the next SLICE names in name order only
   and the next sweep goes on from there; a name thus goes within three
   rounds of the list. At most once in MIN_HOURS hours and once per
   transaction; a sweep that meets a concurrent one, or any other trouble,
   undoes itself and leaves the names for next time: it is housekeeping,
   never the caller's failure. Names of blanks only are never looked at. */
CREATE PROCEDURE PR_PRICE_NAME_SWEEP (MIN_HOURS INTEGER, SLICE INTEGER) AS
  DECLARE VARIABLE OLDEST BIGINT;
  DECLARE VARIABLE LATER BIGINT;
  DECLARE VARIABLE FROM_NAME VARCHAR(200);
  DECLARE VARIABLE TO_NAME VARCHAR(200);
  DECLARE VARIABLE TAKEN INTEGER;
BEGIN
  UPDATE T_PRICE_NAME_SWEEP SET LAST_SWEEP = CURRENT_TIMESTAMP, LAST_TX = CURRENT_TRANSACTION
    WHERE (LAST_SWEEP IS NULL OR LAST_SWEEP <= DATEADD(-:MIN_HOURS HOUR TO CURRENT_TIMESTAMP))
      AND LAST_TX IS DISTINCT FROM CURRENT_TRANSACTION;
  IF (ROW_COUNT = 0) THEN
    EXIT;
  SELECT FIRST 1 COALESCE(LAST_NAME, '') FROM T_PRICE_NAME_SWEEP INTO :FROM_NAME;
  SELECT COUNT(*), MAX(NAME_UPPER) FROM (SELECT FIRST (:SLICE) N.NAME_UPPER FROM T_PRICE_NAME N
      WHERE N.NAME_UPPER > :FROM_NAME ORDER BY N.NAME_UPPER)
    INTO :TAKEN, :TO_NAME;
  UPDATE T_PRICE_NAME_SWEEP SET LAST_NAME = IIF(:TAKEN < :SLICE, NULL, :TO_NAME);
  IF (TAKEN = 0) THEN
    EXIT;
  /* Names equal but for trailing blanks fall on the same side of a bound. */
  UPDATE T_PRICE_NAME N SET DOOMED_TX = -2
    WHERE N.NAME_UPPER > :FROM_NAME AND N.NAME_UPPER <= :TO_NAME AND N.DOOMED_TX = -1;
  /* A transaction of its own starts after every doom just seen was committed. */
  IN AUTONOMOUS TRANSACTION DO
    SELECT CURRENT_TRANSACTION, MON$OLDEST_ACTIVE FROM MON$DATABASE INTO :LATER, :OLDEST;
  DELETE FROM T_PRICE_NAME N
    WHERE N.NAME_UPPER > :FROM_NAME AND N.NAME_UPPER <= :TO_NAME
      AND N.DOOMED_TX > 0 AND N.DOOMED_TX < :OLDEST
      AND NOT EXISTS(SELECT 1 FROM T_PRICE P WHERE P.PRODUCT_NAME_UPPER = N.NAME_UPPER);
  UPDATE T_PRICE_NAME N SET DOOMED_TX = :LATER
    WHERE N.NAME_UPPER > :FROM_NAME AND N.NAME_UPPER <= :TO_NAME AND N.DOOMED_TX = -2;
  UPDATE T_PRICE_NAME N SET DOOMED_TX = -1
    WHERE N.NAME_UPPER > :FROM_NAME AND N.NAME_UPPER <= :TO_NAME AND N.DOOMED_TX IS NULL
      AND NOT EXISTS(SELECT 1 FROM T_PRICE P WHERE P.PRODUCT_NAME_UPPER = N.NAME_UPPER);
  WHEN ANY DO
    EXIT;
END^

SET TERM ; ^
