// A tiny ELF program that stands in for the reader stub in the packer's flow
// tests: the packer copies an ELF stub unchanged and appends the package, so
// any small program shows the same layout as the 37 MB sanitizer-built runner
// without the minute it takes to pack that one.
int main() { return 0; }
