#!/bin/bash
# The shared library exports the C API and nothing else, under its major-version SONAME.
# Usage: symbols.sh LIBRARY
set -u
lib=$1
failed=0
exported=$(nm -D --defined-only "$lib" | awk '{print $3}')
if [ -z "$exported" ]; then
  echo "FAILED: no symbols exported"
  failed=1
fi
others=$(printf '%s\n' "$exported" | grep -v '^quandor_')
if [ -n "$others" ]; then
  echo "FAILED: symbols without the quandor_ prefix:"
  printf '%s\n' "$others" | head -20
  failed=1
fi
# Every function the header declares is exported.
header=$(dirname "$0")/../../include/quandor/quandor.h
for name in $(grep -o 'quandor_[a-z_0-9]*(' "$header" | tr -d '(' | sort -u); do
  printf '%s\n' "$exported" | grep -qx "$name" || { echo "FAILED: $name not exported"; failed=1; }
done
soname=$(readelf -d "$lib" | sed -n 's/.*Library soname: \[\(.*\)\].*/\1/p')
if [ "$soname" != "libquandor.so.0" ]; then
  echo "FAILED: SONAME is '$soname', not libquandor.so.0"
  failed=1
fi
[ $failed = 0 ] && echo "$(printf '%s\n' "$exported" | wc -l) quandor_ symbols, SONAME $soname"
exit $failed
