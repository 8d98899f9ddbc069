# Sourced by scripts/fuzz.sh and scripts/fuzz-readers.sh: the seeds of the readers' fuzz targets.

# Copies the fixtures of a reader's formats (heif, jxl; headers: every fixture under a megabyte)
# into a folder. Those readers run their libraries in the fuzzer's own process, without the
# decoder's budgets, so the libraries' known faults (fault-*: a 4 GB allocation, a stack overflow,
# a leak) are no seeds of theirs: each would end every run at once.
copy_reader_seeds() {
  local reader=$1 folder=$2 fixtures=tests/fixtures/images
  case $reader in
    heif) find "$fixtures" -maxdepth 1 -type f \( -name '*.heic' -o -name '*.avif' \) ! -name 'fault-*' \
            -exec cp {} "$folder" \; ;;
    jxl) find "$fixtures" -maxdepth 1 -type f -name '*.jxl' ! -name 'fault-*' -exec cp {} "$folder" \; ;;
    headers) find "$fixtures" -maxdepth 1 -type f -size -1M -exec cp {} "$folder" \; ;;
  esac
}
