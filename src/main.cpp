int main() { return 101; }  // placeholder until the host lands
