/* The version of this schema, one row; the program reads it on connecting and
   upgrades an older database step by step (Upgrade.cpp). */
CREATE TABLE T_SCHEMA_VERSION (
  VERSION  INTEGER NOT NULL
);
