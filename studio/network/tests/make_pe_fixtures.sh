#!/bin/sh
# Builds the installer fixtures of the guard tests into $1: small Windows
# programs with a version resource (mingw-w64 + windres), signed at test time
# by a throw-away test CA with osslsigncode.
set -eu
out="$1"
mkdir -p "$out"
cd "$out"

version_rc() {  # name, comma version, dotted text
  cat > "$1.rc" <<RC
1 VERSIONINFO
FILEVERSION $2
PRODUCTVERSION $2
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "FileVersion", "$3"
      VALUE "ProductName", "QV Test Installer"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
RC
}

echo 'int main(void) { return 0; }' > main.c
version_rc v2 "2,0,0,0" "2.0.0.0"
version_rc v1 "1,0,0,0" "1.0.0"
version_rc comma "1,0,0,0" "1, 0, 0, 0"
for v in v2 v1 comma; do
  x86_64-w64-mingw32-windres "$v.rc" -O coff -o "$v.o"
  x86_64-w64-mingw32-gcc -s -o "$v.exe" main.c "$v.o"
done
x86_64-w64-mingw32-gcc -s -o noversion.exe main.c

ca() {  # name, subject
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.crt" -days 2 -subj "$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
ca ca "/CN=QV Test Root"
ca other "/CN=QV Other Root"
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/O=QV Test/CN=QV Test Signer" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=codeSigning\n' > signer.ext
openssl x509 -req -in signer.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out signer.crt -days 1 \
  -extfile signer.ext 2>/dev/null

sign() { osslsigncode sign -certs signer.crt -key signer.key -in "$1" -out "$2" >/dev/null; }
sign v2.exe signed.exe
sign v1.exe signed-old.exe
cp signed.exe tampered.exe
# Change one byte of code: the signed digest no longer matches.
printf 'X' | dd of=tampered.exe bs=1 seek=1100 conv=notrunc 2>/dev/null
printf 'just some text, not a program\n' > text.exe
: > empty.exe
printf 'M' > one.exe
