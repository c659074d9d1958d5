// gaugeprobe: placeholder of the sensor test; it has nothing to test yet
// and ends at once with status 0.
int main() { return 0; }
