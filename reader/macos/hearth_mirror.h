// Our declarations of the few game memory framework entry points the reader
// calls, written from what the reader needs of them. The getters' result types
// are left open: the backend reads their members by key-value coding and
// accepts NSNumber and NSString values only.

#import <Foundation/Foundation.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif
// Asks macOS for the task-port right, showing the authorization prompt when
// needed; 0 when the right was granted.
int acquireTaskportRight(void);
#ifdef __cplusplus
}
#endif

NS_ASSUME_NONNULL_BEGIN

@interface HearthMirror : NSObject
- (nullable instancetype)initWithPID:(pid_t)pid withBlocking:(BOOL)blocking;
- (nullable id)getLogSessionDir;
- (nullable id)getAccountId;
- (nullable id)getMatchInfo;
- (nullable id)getCollection;
@end

NS_ASSUME_NONNULL_END
