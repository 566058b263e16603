#!/usr/bin/env bash
# The signing step, tried for real: a throwaway self-signed code-signing certificate made with
# openssl signs copies of the release programs through scripts/sign.sh, and osslsigncode
# verifies each signature against that certificate. A program changed after signing must fail
# the check.
#   sign-test.sh <release folder> <scratch folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
release=$1 work=$2
rm -rf "$work"
mkdir -p "$work"

openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes -subj "/CN=SolvaMirent Test Signing" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null

cp "$release/setup.exe" "$release/instarc.exe" "$work/"
bash "$here/sign.sh" --cert "$work/cert.pem" --key "$work/key.pem" "$work/setup.exe" "$work/instarc.exe"

status=0
for program in setup.exe instarc.exe; do
    if osslsigncode verify -CAfile "$work/cert.pem" -in "$work/$program" >"$work/$program.verify" 2>&1 &&
        grep -q "Signature verification: ok" "$work/$program.verify"; then
        echo "  ok    $program: signed, the signature verifies"
    else
        echo "  FAIL  $program: the signature does not verify"; cat "$work/$program.verify"; status=1
    fi
done

# One byte changed inside the signed program: the check must notice.
cp "$work/setup.exe" "$work/tampered.exe"
printf 'X' | dd of="$work/tampered.exe" bs=1 seek=4096 conv=notrunc 2>/dev/null
if osslsigncode verify -CAfile "$work/cert.pem" -in "$work/tampered.exe" >"$work/tampered.verify" 2>&1; then
    echo "  FAIL  a changed program still verifies"; status=1
else
    echo "  ok    a changed program fails the check"
fi
exit $status
