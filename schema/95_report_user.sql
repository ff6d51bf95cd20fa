/* ZREPORT: the database user that report templates' own queries run as.
   It may read every table and view of the program and call the functions
   and procedures that only compute or read; it has no rights on generators
   and may not write anything, so no template text can change the database.

   Grants are idempotent: this script runs unchanged on a new database and
   on an existing one, and again after any step that adds a table. On a
   Firebird server the user itself must exist in the server's security
   database (created with a password when the server is set up); with the
   embedded engine the name alone is enough and the grants still hold. */

SET TERM ^ ;

EXECUTE BLOCK AS
  DECLARE VARIABLE OBJECT_NAME VARCHAR(63);
BEGIN
  FOR SELECT TRIM(R.RDB$RELATION_NAME) FROM RDB$RELATIONS R
      WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0
      INTO :OBJECT_NAME DO
    EXECUTE STATEMENT 'GRANT SELECT ON "' || OBJECT_NAME || '" TO USER ZREPORT';
  /* The server libraries' functions compute a value from their arguments. */
  FOR SELECT TRIM(F.RDB$FUNCTION_NAME) FROM RDB$FUNCTIONS F
      WHERE F.RDB$LEGACY_FLAG = 1 AND COALESCE(F.RDB$SYSTEM_FLAG, 0) = 0
      INTO :OBJECT_NAME DO
    EXECUTE STATEMENT 'GRANT EXECUTE ON FUNCTION "' || OBJECT_NAME || '" TO USER ZREPORT';
END^

SET TERM ; ^

/* The selectable procedures that only read or compute. */
GRANT EXECUTE ON PROCEDURE PR_PARAM_READ TO USER ZREPORT;
GRANT EXECUTE ON PROCEDURE PR_ROUND_TO TO USER ZREPORT;
