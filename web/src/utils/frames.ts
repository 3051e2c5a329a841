// Work that should not share a frame with a change just made: the page is drawn by the CPU,
// and one frame that changes two distant parts of the screen repaints everything between them.

/**
 * Resolves at the start of the frame after the next one, inside its animation callbacks:
 * what the caller changes then is drawn in that frame's own style, layout and paint (a
 * change made in a task of its own between frames makes the engine lay out and repaint the
 * whole page). Resolves after `fallbackMs` in a window that draws no frames (hidden, minimised).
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
