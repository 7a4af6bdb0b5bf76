// tavrix-run: headless front end (filled in below).
int main() { return 0; }
