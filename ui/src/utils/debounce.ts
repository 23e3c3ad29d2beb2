/**
 * Trailing-edge debounce: each call restarts the timer, and when it expires the wrapped
 * function runs once with the arguments of the last call. Its result is not awaited.
 */
export function debounce<A extends unknown[]>(fn: (...args: A) => unknown, delayMs: number): (...args: A) => void {
  let timer: ReturnType<typeof setTimeout> | undefined
  return (...args: A) => {
    if (timer !== undefined) clearTimeout(timer)
    timer = setTimeout(() => {
      timer = undefined
      void fn(...args)
    }, delayMs)
  }
}
