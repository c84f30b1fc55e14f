#!/bin/bash
# The group-list reader under libFuzzer for as long as you like:
#   bash scripts/fuzz-group-list.sh [seconds, 600 unless given]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_packages
fuzz_group_list_reader "${1:-600}"
