// Back-end event subscriptions that end with the component that started them, also when the
// component goes away before a subscription has been confirmed.
import { onBeforeUnmount } from 'vue'
import type { Unlisten } from '../platform/bridge'

/** Call in setup; answers the function that registers one subscription. */
export function useEventSubscriptions(): (subscription: Promise<Unlisten>) => void {
  let ended = false
  const stops: Unlisten[] = []
  onBeforeUnmount(() => {
    ended = true
    for (const stop of stops.splice(0)) stop()
  })
  return (subscription) => {
    subscription.then(
      (stop) => (ended ? stop() : stops.push(stop)),
      (err) => console.warn('event subscription failed:', err),
    )
  }
}
