#!/usr/bin/env bash
# run_bench.sh - builds fragmerge (Release), the bench generator and the I/O
# floor, generates the benchmark working directories (cached), then times the
# tool and the I/O floors interleaved (nosync: mapped reads and a preallocated
# write without fsync; tight: the same made durable at the end; overlap: the
# same with its writeback started as it is written; plain: read calls) and
# prints medians, peak RSS, CPU time and the sha256 of each shape's merged.fchk.
#
# usage: bench/run_bench.sh [-s SHAPES] [-r ROUNDS] [options]   (see --help)

set -euo pipefail
# EPOCHREALTIME and awk must agree on the decimal point.
export LC_ALL=C

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$script_dir/.." && pwd)

all_shapes="tiny medium large many lopsided interleaved"
shapes=$all_shapes
rounds=5
build_dir=/tmp/build-bench
data_dir=/tmp/fragmerge-bench
tool=""
baseline=""
with_tool=1
seed=""
drop_data=0
chunk_kib=1024
keep_output=0
floor_write_args=()
floors="nosync tight overlap"
all_floors="nosync tight overlap plain"
writeback_kib=""

usage() {
    cat <<EOF
usage: $0 [options]
  -s, --shapes LIST    shapes to run, comma or space separated (default: $all_shapes);
                       a custom fragment list such as "20:20:5:4+3x66:66:9:8" (basis:independent:
                       alpha:beta, Kx repeats) also works
  -r, --rounds N       timed rounds per shape after one warm-up (default: $rounds)
  --data-dir DIR       where generated working directories are cached (default: $data_dir)
  --build-dir DIR      build directory (default: $build_dir)
  --tool PATH          use this fragmerge binary instead of building one
  --baseline PATH      also time this fragmerge binary (say, main's build) in every round, next to
                       the tool, and compare its merged.fchk with the tool's
  --no-tool            time the floor only (e.g. before the tool builds)
  --seed N             generator seed (default: the generator's own)
  --chunk-kib N        floor read/write call size in KiB (default: $chunk_kib)
  --writeback-kib N    the overlap floor's writeback chunk in KiB (default: the floor's, 8192)
  --drop-data          delete each shape's working directory after it is measured
  --keep-output        leave the last merged.fchk of each shape in place
  --aligned-writes     floor writes in page-aligned chunks instead of whole records (see README)
  --floor LIST         which floors to time, comma separated, from: $all_floors, or all
                       (default: ${floors// /,})
EOF
}

while (($# > 0)); do
    case $1 in
        -s|--shapes) shapes=${2//,/ }; shift 2 ;;
        -r|--rounds) rounds=$2; shift 2 ;;
        --data-dir) data_dir=$2; shift 2 ;;
        --build-dir) build_dir=$2; shift 2 ;;
        --tool) tool=$2; shift 2 ;;
        --baseline) baseline=$(realpath "$2"); shift 2 ;;
        --no-tool) with_tool=0; shift ;;
        --seed) seed=$2; shift 2 ;;
        --chunk-kib) chunk_kib=$2; shift 2 ;;
        --drop-data) drop_data=1; shift ;;
        --keep-output) keep_output=1; shift ;;
        --aligned-writes) floor_write_args=(--aligned-writes); shift ;;
        --writeback-kib) writeback_kib=$2; shift 2 ;;
        --floor)
            floors=${2//,/ }
            [[ $floors == all ]] && floors=$all_floors
            for kind in $floors; do
                [[ " $all_floors " == *" $kind "* ]] || { echo "--floor takes a list from: $all_floors" >&2; exit 2; }
            done
            shift 2 ;;
        -h|--help) usage; exit 0 ;;
        *) echo "unknown option: $1" >&2; usage >&2; exit 2 ;;
    esac
done
if ! [[ $rounds =~ ^[1-9][0-9]*$ ]]; then
    echo "rounds must be a positive integer" >&2
    exit 2
fi


if [[ ! -x /usr/bin/time ]]; then
    # GNU time is the only portable way to get a child's peak RSS here.
    if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
        apt-get install -y time >/dev/null
    else
        echo "/usr/bin/time missing: install the 'time' package" >&2
        exit 1
    fi
fi

log() { printf '== %s\n' "$*" >&2; }

jobs=$(nproc 2>/dev/null || echo 2)
log "building bench helpers in $build_dir/bench"
cmake -S "$script_dir" -B "$build_dir/bench" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir/bench" -j "$jobs" >/dev/null
gen=$build_dir/bench/fragmerge_bench_gen
floor=$build_dir/bench/fragmerge_io_floor

if ((with_tool)) && [[ -z $tool ]]; then
    log "building fragmerge (Release) in $build_dir/tool"
    # The tests are not needed here and would pull in their own dependencies.
    cmake -S "$root" -B "$build_dir/tool" -DCMAKE_BUILD_TYPE=Release -DFRAGMERGE_TESTS=OFF >/dev/null
    # Only the binary is needed; fall back to everything if the target is named otherwise.
    cmake --build "$build_dir/tool" -j "$jobs" --target fragmerge >/dev/null 2>&1 ||
        cmake --build "$build_dir/tool" -j "$jobs" >/dev/null
    tool=$build_dir/tool/fragmerge
fi
if ((with_tool)); then
    tool=$(realpath "$tool")
    [[ -x $tool ]] || { echo "no tool binary at $tool" >&2; exit 1; }
fi
if [[ -n $baseline ]]; then
    ((with_tool)) || { echo "--baseline needs the tool" >&2; exit 2; }
    [[ -x $baseline ]] || { echo "no baseline binary at $baseline" >&2; exit 1; }
fi

mkdir -p "$data_dir"
free_kib=$(df -Pk "$data_dir" | awk 'NR == 2 { print $4 }')
if ((free_kib < 6 * 1024 * 1024)); then
    log "warning: only $((free_kib / 1024)) MiB free under $data_dir; large shapes need ~2.5 GB each"
fi

# timed_run DIR LOG CMD...: runs CMD in DIR; sets run_wall (s), run_user,
# run_sys, run_rss_kib and run_rc.  Pending writeback from the previous run
# is flushed first so that one run's dirty pages do not throttle the next.
timed_run() {
    local dir=$1 out_log=$2
    shift 2
    local tf t0 t1
    tf=$(mktemp)
    sync
    t0=$EPOCHREALTIME
    set +e
    (cd "$dir" && exec /usr/bin/time -f '%U %S %M' -o "$tf" "$@") >"$out_log" 2>&1
    run_rc=$?
    set -e
    t1=$EPOCHREALTIME
    read -r run_user run_sys run_rss_kib < <(tail -n 1 "$tf")
    run_wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')
    rm -f "$tf"
}

median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
        END { if (NR % 2) printf "%.3f", v[(NR + 1) / 2]; else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
max_of() { printf '%s\n' "$@" | sort -g | tail -n 1; }
# sum_each A B: the element-wise sums of two arrays of the same length (named), one per line.
sum_each() {
    local -n first=$1 second=$2
    local i
    for ((i = 0; i < ${#first[@]}; i++)); do
        awk -v a="${first[i]}" -v b="${second[i]}" 'BEGIN { printf "%.3f\n", a + b }'
    done
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# run_tool ROUND / run_floor KIND ROUND: one measured run in $dir; results go
# to the per-shape arrays set up in the loop below (KIND_walls and so on for a
# floor of that kind).
run_tool() {
    local round=$1
    rm -f "$dir/merged.fchk"
    timed_run "$dir" "$logs/tool.$round.log" "$tool"
    if ((run_rc != 0)) || [[ ! -f $dir/merged.fchk ]]; then
        log "$shape: fragmerge failed in round $round (exit $run_rc); last lines of its output:"
        tail -n 5 "$logs/tool.$round.log" >&2
        tool_failed=1
        exit_status=1
        return
    fi
    local sha
    sha=$(sha256sum "$dir/merged.fchk" | cut -d' ' -f1)
    tool_bytes=$(stat -c %s "$dir/merged.fchk")
    if [[ -z $first_sha ]]; then
        first_sha=$sha
        sha_state=identical
    elif [[ $sha != "$first_sha" ]]; then
        sha_state="DIFFERS between rounds (round $round: $sha)"
        exit_status=1
    fi
    if [[ $round != warmup ]]; then
        tool_walls+=("$run_wall") tool_rss+=("$run_rss_kib") tool_user+=("$run_user") tool_sys+=("$run_sys")
    fi
    if ((! keep_output)); then
        rm -f "$dir/merged.fchk"
    fi
}
# run_baseline ROUND: the same for the --baseline binary; its output is only compared.
run_baseline() {
    local round=$1
    rm -f "$dir/merged.fchk"
    timed_run "$dir" "$logs/baseline.$round.log" "$baseline"
    if ((run_rc != 0)) || [[ ! -f $dir/merged.fchk ]]; then
        log "$shape: the baseline failed in round $round (exit $run_rc)"
        baseline_failed=1
        return
    fi
    baseline_sha=$(sha256sum "$dir/merged.fchk" | cut -d' ' -f1)
    rm -f "$dir/merged.fchk"
    if [[ $round != warmup ]]; then
        baseline_walls+=("$run_wall") baseline_rss+=("$run_rss_kib") baseline_user+=("$run_user")
        baseline_sys+=("$run_sys")
    fi
}
run_floor() {
    local kind=$1 round=$2
    local -n walls=${kind}_walls rss=${kind}_rss user=${kind}_user sys=${kind}_sys
    local extra=("${floor_write_args[@]}")
    [[ -n $writeback_kib ]] && extra+=(--writeback-kib "$writeback_kib")
    rm -f "$dir/io_floor.out"
    timed_run "$dir" "$logs/floor-$kind.$round.log" "$floor" run . --floor "$kind" --chunk-kib "$chunk_kib" \
        "${extra[@]}"
    if ((run_rc != 0)); then
        cat "$logs/floor-$kind.$round.log" >&2
        echo "$kind floor failed on $shape" >&2
        exit 1
    fi
    rm -f "$dir/io_floor.out"
    if [[ $round != warmup ]]; then
        walls+=("$run_wall") rss+=("$run_rss_kib") user+=("$run_user") sys+=("$run_sys")
    fi
}
# run_program NAME ROUND: the tool or one of the floors.
run_program() {
    case $1 in
        tool) if ((with_tool && ! tool_failed)); then run_tool "$2"; fi ;;
        baseline) if ((! baseline_failed)); then run_baseline "$2"; fi ;;
        *) run_floor "$1" "$2" ;;
    esac
}
# median_or_dash ARRAY_NAME: the median of a floor's figures, or - when that floor was not timed.
median_or_dash() {
    local -n values=$1
    if ((${#values[@]} > 0)); then median "${values[@]}"; else printf -- -; fi
}
ratio_of() { awk -v t="$1" -v f="$2" 'BEGIN { if (t != "-" && f != "-" && f > 0) printf "%.2f", t / f; else print "-" }'; }

# Non-zero at the end if the tool failed or its output changed between rounds.
exit_status=0
table_rows=()
sha_rows=()
cpu_rows=()
baseline_rows=()
notes=()

for shape in $shapes; do
    dir=$data_dir/$shape
    log "shape $shape"
    gen_args=()
    [[ -n $seed ]] && gen_args+=(--seed "$seed")
    "$gen" "${gen_args[@]}" "$shape" "$dir" >&2
    "$floor" plan "$dir" >&2
    floor_bytes=$(awk '$1 == "write" { print $2 }' "$dir/io_floor.plan")
    logs=$dir/bench-logs
    mkdir -p "$logs"

    tool_walls=() tool_rss=() tool_user=() tool_sys=()
    for kind in $all_floors; do
        # filled and read through run_floor's and median_or_dash's namerefs
        declare -a "${kind}_walls=()" "${kind}_rss=()" "${kind}_user=()" "${kind}_sys=()"
    done
    first_sha="" sha_state="" tool_bytes="" tool_failed=0
    baseline_walls=() baseline_rss=() baseline_user=() baseline_sys=() baseline_sha="" baseline_failed=0

    # The warm-up also pulls every input into the page cache, so the rounds
    # compare the tool and the floor on the same warm-cache footing.
    # shellcheck disable=SC2206
    order=(tool $floors)
    if [[ -n $baseline ]]; then
        # shellcheck disable=SC2206
        order=(tool baseline $floors)
    fi
    for round in warmup $(seq 1 "$rounds"); do
        # Reversing the order every other round keeps any program from always
        # running right after another's large write.
        if [[ $round == warmup ]] || ((round % 2)); then
            for program in "${order[@]}"; do run_program "$program" "$round"; done
        else
            for ((i = ${#order[@]} - 1; i >= 0; i--)); do run_program "${order[i]}" "$round"; done
        fi
    done

    # The floors' peak RSS counts the input pages they map; the largest over the floors timed.
    f_rss_kib=0
    for kind in $floors; do
        declare -n kind_rss=${kind}_rss
        ((${#kind_rss[@]} > 0)) && f_rss_kib=$(max_of "$f_rss_kib" "${kind_rss[@]}")
        unset -n kind_rss
    done
    f_rss=$(mib "$f_rss_kib")
    if ((with_tool && ! tool_failed)); then
        t_med=$(median "${tool_walls[@]}")
        t_rss=$(mib "$(max_of "${tool_rss[@]}")")
        sha_rows+=("$shape  $first_sha  $tool_bytes bytes, $sha_state over $((rounds + 1)) runs")
        if [[ $tool_bytes != "$floor_bytes" ]]; then
            notes+=("$shape: merged.fchk has $tool_bytes bytes, the floor writes $floor_bytes")
        fi
        t_usr=$(median "${tool_user[@]}") t_sys=$(median "${tool_sys[@]}")
        t_cpu=$(median "$(sum_each tool_user tool_sys)")
    else
        t_med=- t_rss=- t_usr=- t_sys=- t_cpu=-
        ((with_tool)) && sha_rows+=("$shape  (fragmerge failed; see $logs)")
    fi
    row=$(printf '| %-11s | %8s |' "$shape" "$t_med")
    cpu_row=$(printf '| %-11s | %8s | %8s | %8s |' "$shape" "$t_usr" "$t_sys" "$t_cpu")
    for kind in $floors; do
        f_med=$(median_or_dash "${kind}_walls")
        row+=$(printf ' %9s | %12s |' "$f_med" "$(ratio_of "$t_med" "$f_med")")
        f_cpu=-
        declare -n kind_user=${kind}_user
        ((${#kind_user[@]} > 0)) && f_cpu=$(median "$(sum_each "${kind}_user" "${kind}_sys")")
        unset -n kind_user
        cpu_row+=$(printf ' %11s | %11s | %11s |' "$(median_or_dash "${kind}_user")" \
            "$(median_or_dash "${kind}_sys")" "$f_cpu")
    done
    in_bytes=$(awk '$1 == "read" { s += $2 } END { printf "%.0f", s }' "$dir/io_floor.plan")
    row+=$(printf ' %12s | %13s | %8s | %8s |' "$t_rss" "$f_rss" "$(mib $((in_bytes / 1024)))" \
        "$(mib $((floor_bytes / 1024)))")
    table_rows+=("$row")
    cpu_rows+=("$cpu_row")

    if [[ -n $baseline ]]; then
        if ((baseline_failed)) || ((${#baseline_walls[@]} == 0)); then
            baseline_rows+=("$(printf '| %-11s | %8s | %8s | %9s | %9s | %9s | %12s | %-4s |' "$shape" - "$t_med" - - \
                "$t_cpu" - failed)")
        else
            b_med=$(median "${baseline_walls[@]}")
            b_cpu=$(median "$(sum_each baseline_user baseline_sys)")
            same=no
            [[ $baseline_sha == "$first_sha" ]] && same=yes
            baseline_rows+=("$(printf '| %-11s | %8s | %8s | %9s | %9s | %9s | %12s | %-4s |' "$shape" "$b_med" \
                "$t_med" "$(ratio_of "$t_med" "$b_med")" "$b_cpu" "$t_cpu" \
                "$(mib "$(max_of "${baseline_rss[@]}")")" "$same")")
        fi
    fi

    if ((drop_data)); then
        rm -rf "$dir"
    fi
done

{
    echo
    echo "rounds: $rounds (after one warm-up), medians of wall time; peak RSS is the maximum over the rounds;"
    echo "floors: nosync (mapped reads, preallocated write, no fsync), tight (the same, then fsync of"
    echo "file and directory), overlap (tight, with the writeback started as it is written), plain (read calls)"
    header=$(printf '| %-11s | %8s |' shape "tool s")
    rule=$(printf '|%s|%s|' ------------- ----------)
    cpu_header=$(printf '| %-11s | %8s | %8s | %8s |' shape "tool usr" "tool sys" "tool u+s")
    cpu_rule=$(printf '|%s|%s|%s|%s|' ------------- ---------- ---------- ----------)
    for kind in $floors; do
        header+=$(printf ' %9s | %12s |' "$kind s" "tool/$kind")
        rule+=$(printf '%s|%s|' ----------- --------------)
        cpu_header+=$(printf ' %11s | %11s | %11s |' "$kind usr" "$kind sys" "$kind u+s")
        cpu_rule+=$(printf '%s|%s|%s|' ------------- ------------- -------------)
    done
    header+=$(printf ' %12s | %13s | %8s | %8s |' "tool RSS MiB" "floor RSS MiB" "in MiB" "out MiB")
    rule+=$(printf '%s|%s|%s|%s|' -------------- --------------- ---------- ----------)
    printf '%s\n' "$header" "$rule" "${table_rows[@]}"
    echo
    echo "CPU seconds (medians; u+s: the median of each run's user plus system time)"
    printf '%s\n' "$cpu_header" "$cpu_rule" "${cpu_rows[@]}"
    if ((${#baseline_rows[@]} > 0)); then
        echo
        echo "baseline: $baseline (timed in the same rounds; same: its merged.fchk is the tool's)"
        printf '| %-11s | %8s | %8s | %9s | %9s | %9s | %12s | %-4s |\n' shape "base s" "tool s" tool/base \
            "base u+s" "tool u+s" "base RSS MiB" same
        printf '|%s|%s|%s|%s|%s|%s|%s|%s|\n' ------------- ---------- ---------- ----------- ----------- \
            ----------- -------------- ------
        printf '%s\n' "${baseline_rows[@]}"
    fi
    if ((${#sha_rows[@]} > 0)); then
        echo
        echo "sha256 of merged.fchk"
        printf '%s\n' "${sha_rows[@]}"
    fi
    if ((${#notes[@]} > 0)); then
        echo
        printf 'note: %s\n' "${notes[@]}"
    fi
} | tee "$data_dir/last_results.txt"
exit "$exit_status"
