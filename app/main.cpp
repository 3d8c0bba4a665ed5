// Replaced by the program entry; kept buildable until then.
int main() { return 0; }
