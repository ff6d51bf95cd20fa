/* Rows every database starts with: the program's initial order type. */
INSERT INTO T_PROVIDER_ZAKAZ_TYPE (PROVIDER_ZAKAZ_TYPE_ID, PROVIDER_ZAKAZ_TYPE_NAME) VALUES (0, 'Основная');
COMMIT;
