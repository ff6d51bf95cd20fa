/* What was handed over to the warehouse database, one row per hand-over that left something
   there, so that nobody sends an invoice a second time without being asked. Written so that
   running it again, or on a database made before it existed, adds what is missing and keeps
   what is there.
   SKLAD_STATE: 1 the whole invoice; 2 a part (the warehouse keeps the head and LINES_STORED of
   LINES_TOTAL lines); 3 unknown (the link broke while the warehouse was storing it). */
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS(SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'T_INCOME_SKLAD')) THEN
    EXECUTE STATEMENT 'CREATE TABLE T_INCOME_SKLAD (
      INCOME_HEAD_ID      INTEGER NOT NULL,
      SKLAD_DATE          TIMESTAMP NOT NULL,
      SKLAD_STATE         SMALLINT NOT NULL,
      LINES_STORED        INTEGER NOT NULL,
      LINES_TOTAL         INTEGER NOT NULL,
      EXT_INCOME_HEAD_ID  BIGINT,
      CONSTRAINT FK_INCOME_SKLAD_HEAD FOREIGN KEY (INCOME_HEAD_ID)
        REFERENCES T_INCOME_HEAD (INCOME_HEAD_ID) ON DELETE CASCADE ON UPDATE CASCADE
    )';
END^
SET TERM ; ^
