int cgiMain(void) { return 0; }
