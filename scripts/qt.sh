# Sourced by the scripts (after they set $root): the Qt major version to build
# with, MANOVA_QT (5, the default, or 6), and the default build folder of each
# kind for it: manova_dir build gives ./build for Qt 5 and ./build-qt6 for Qt 6.
manova_qt=${MANOVA_QT:-5}
case $manova_qt in
5 | 6) ;;
*)
    echo "MANOVA_QT is '$manova_qt': choose 5 or 6" >&2
    exit 2
    ;;
esac
manova_dir() {
    if [ "$manova_qt" = 5 ]; then echo "$root/$1"; else echo "$root/$1-qt6"; fi
}
