/* A library that reports an interface version the program does not speak. */
unsigned retro_api_version(void) { return 2; }
