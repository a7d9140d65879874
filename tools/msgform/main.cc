// Placeholder until the letter poster lands.
int main() { return 2; }
