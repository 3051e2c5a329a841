// Work that should not share a frame with a change just made: the page is drawn by the CPU,
// and one frame that changes two distant parts of the screen repaints everything between them.

/**
 * Resolves at the start of the frame after the next one, inside its animation callbacks, so
 * that what the caller changes then is drawn in a frame of its own, after the next one has
 * shown the change made before. Resolves after `fallbackMs` in a window that draws no frames
 * (hidden, minimised).
 */
export function inFrameAfterNext(fallbackMs = 100): Promise<void> {
  return new Promise((resolve) => {
    const fallback = setTimeout(resolve, fallbackMs)
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        clearTimeout(fallback)
        resolve()
      }),
    )
  })
}
