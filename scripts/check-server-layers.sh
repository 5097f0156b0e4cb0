#!/usr/bin/env bash
# Checks that the server extension's files call each other in one direction only: every
# symbol an object file of server/ takes from another one of them must come from a file
# earlier in LAYERS (the bottom first). Reads the objects the build left (make -C server).
# Exits non-zero, naming the offending calls, when a file reaches up or a file is missing.
set -euo pipefail
cd "$(dirname "$0")/../server"

LAYERS=(buffer encoding session rollback classify plan longvalue delayed rows params cursor statement
        execute describe xact hvquill)

declare -A rank owner
for i in "${!LAYERS[@]}"; do rank[${LAYERS[$i]}]=$i; done

status=0
for obj in *.o; do
    name=${obj%.o}
    if [ -z "${rank[$name]+x}" ]; then
        echo "check-server-layers: $name.c is not placed in the layer order" >&2
        status=1
    fi
    while read -r sym; do owner[$sym]=$name; done < <(nm --defined-only -g "$obj" | awk '{print $3}')
done
[ ${#owner[@]} -gt 0 ] || { echo "check-server-layers: no objects; build server/ first" >&2; exit 1; }

for obj in *.o; do
    name=${obj%.o}
    [ -n "${rank[$name]+x}" ] || continue
    while read -r sym; do
        from=${owner[$sym]:-}
        [ -n "$from" ] && [ -n "${rank[$from]+x}" ] || continue
        if [ "${rank[$from]}" -ge "${rank[$name]}" ]; then
            echo "check-server-layers: $name.c uses $sym of $from.c, which is not below it" >&2
            status=1
        fi
    done < <(nm --undefined-only -g "$obj" | awk '{print $2}')
done
[ $status -eq 0 ] && echo "server files call downwards only: ${LAYERS[*]}"
exit $status
