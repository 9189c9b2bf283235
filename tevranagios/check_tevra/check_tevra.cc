// Placeholder until this file's work lands.
int main() { return 3; }
