# Helpers shared by the benchmark scripts; sourced, not run.

# Sets `build` from the scripts' one argument, the build folder.
bench_build_dir() {
    if [ $# -ne 1 ]; then
        echo "usage: $0 <build-dir>" >&2
        exit 2
    fi
    build=$(realpath "$1")
}

# Stops when a program the benchmark needs has not been built.
bench_require() {
    if [ ! -x "$1" ]; then
        echo "$1 is missing: build first (make build)" >&2
        exit 1
    fi
}

# Generated inputs are kept between runs: makes <folder> again with <command...> unless <stamp>
# holds <version> (bumped when the generator changes).
# Usage: bench_generate <folder> <stamp> <version> <message> <command...>
bench_generate() {
    local folder=$1 stamp=$2 version=$3 message=$4
    shift 4
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ]; then
        return 0
    fi
    echo "$message"
    rm -rf "$folder"
    mkdir -p "$folder"
    "$@"
    echo "$version" >"$stamp"
}
