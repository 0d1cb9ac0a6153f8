// Placeholder until the fake translation service lands.
int main() { return 0; }
