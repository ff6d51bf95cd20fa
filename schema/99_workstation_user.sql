/* The workstations' own database user. Behind a server the workstations log
   in as ZELVO, not as SYSDBA: it may read and change the program's data and
   run its procedures, but neither create nor drop anything, nor reach other
   databases as the server's administrator. The grants go over whatever the
   scripts before this one made, so a new table or procedure is covered
   without touching this file. Applying it again grants nothing twice. */

SET TERM ^ ;

EXECUTE BLOCK
AS
  DECLARE NAME VARCHAR(63);
BEGIN
  FOR SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS
      WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0
      INTO :NAME
  DO
    EXECUTE STATEMENT 'GRANT SELECT, INSERT, UPDATE, DELETE ON "' || NAME || '" TO USER ZELVO';
  FOR SELECT TRIM(RDB$PROCEDURE_NAME) FROM RDB$PROCEDURES
      WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$PACKAGE_NAME IS NULL
      INTO :NAME
  DO
    EXECUTE STATEMENT 'GRANT EXECUTE ON PROCEDURE "' || NAME || '" TO USER ZELVO';
  FOR SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS
      WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0
      INTO :NAME
  DO
    EXECUTE STATEMENT 'GRANT USAGE ON SEQUENCE "' || NAME || '" TO USER ZELVO';
  FOR SELECT TRIM(RDB$EXCEPTION_NAME) FROM RDB$EXCEPTIONS
      WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0
      INTO :NAME
  DO
    EXECUTE STATEMENT 'GRANT USAGE ON EXCEPTION "' || NAME || '" TO USER ZELVO';
  /* The external functions too: the engine checks them for a named user. */
  FOR SELECT TRIM(RDB$FUNCTION_NAME) FROM RDB$FUNCTIONS
      WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$PACKAGE_NAME IS NULL
      INTO :NAME
  DO
    EXECUTE STATEMENT 'GRANT EXECUTE ON FUNCTION "' || NAME || '" TO USER ZELVO';
END^

SET TERM ; ^
